library(testthat)
library(pedpoly)

test_check("pedpoly")
