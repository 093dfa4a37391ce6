# The sizes of the stress tests: the huge documents, the deep nesting and the
# calls repeated by the hundred thousand. By default they run at a hundredth
# of their full sizes, so that the suite takes seconds; SCRIVLET_TEST_SCALE=full
# (set by .ci/run) runs them at their full sizes, and a number between 0 and 1
# at that fraction of them. Tests whose point needs the full size (a limit of
# the engine, a call that must take seconds) run only at full scale.
test_scale <- local({
  value <- Sys.getenv("SCRIVLET_TEST_SCALE", "small")
  number <- switch(value, full = 1, small = 0.01, suppressWarnings(as.numeric(value)))
  if (is.na(number) || number <= 0 || number > 1)
    stop("SCRIVLET_TEST_SCALE must be \"small\", \"full\" or a number in (0, 1], not \"",
         value, "\"")
  number
})

# n scaled, at least 10.
sized <- function(n) max(10L, as.integer(round(n * test_scale)))

skip_below_full_scale <- function(why) {
  testthat::skip_if(test_scale < 1, paste(why, "(SCRIVLET_TEST_SCALE=full runs it)"))
}

# The number of times pattern, a fixed string, occurs in text. Fixed-string
# searches, and character positions in UTF-8 text, grow slow on strings of
# megabytes; bytes through PCRE stay fast.
count_of <- function(pattern, text) {
  hits <- gregexpr(paste0("\\Q", pattern, "\\E"), text, perl = TRUE, useBytes = TRUE)[[1]]
  if (hits[[1]] == -1L) 0L else length(hits)
}
