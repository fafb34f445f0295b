# Regenerates the bundled example data from the package's own simulator.
# Run from the package directory r/ with the package installed:
#   Rscript data-raw/make_fam_example.R
library(pedpoly)
fam_example <- simulate_families(40, freq = 0.8, pen = c(0.05, 0.5, 0.9), seed = 2024, p_unknown = 0.1, size = c(3, 12))
fam_example$genotype <- NULL
save(fam_example, file = "data/fam_example.rda", compress = "xz", version = 2)
fam <- fam_example
fam$status[fam$status == 0L] <- -9L
con <- file("inst/extdata/fam_example.fam", "w")
writeLines(c("# Simulated families: 40 families, allele 1 frequency 0.8,",
             "# penetrances 0.05 (1/1), 0.5 (1/2), 0.9 (2/2); 10% phenotypes missing (-9).",
             "# family individual father mother sex phenotype"), con)
utils::write.table(fam[c("famid", "id", "father", "mother", "sex", "status")], con, quote = FALSE,
                   row.names = FALSE, col.names = FALSE)
close(con)
