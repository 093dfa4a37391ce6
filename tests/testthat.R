library(testthat)
library(scrivlet)

test_check("scrivlet")
