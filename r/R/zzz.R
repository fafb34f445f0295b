# The package's shared library is unloaded with the namespace.
.onUnload <- function(libpath) library.dynam.unload("pedpoly", libpath)
