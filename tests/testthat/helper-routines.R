# Direct calls of the .Call routines, with the arguments' usual defaults.
routine <- function(name) getFromNamespace(name, "scrivlet")

# With the option scrivlet.gctorture set (tools/check-gctorture sets it), the
# routine alone runs under gctorture, which collects garbage at every
# allocation and so exposes R objects that the C code left unprotected.
call_routine <- function(name, ...) {
  symbol <- routine(name)
  list(...) # forces the arguments, so that only the routine is tortured
  if (!isTRUE(getOption("scrivlet.gctorture")))
    return(.Call(symbol, ...))
  # Off again before anyone handles an error of the routine.
  on.exit(gctorture(FALSE))
  gctorture(TRUE)
  withCallingHandlers(.Call(symbol, ...), error = function(e) gctorture(FALSE))
}

# The patch level of the engine the package was built with (13 for gfm.13),
# for the few expectations where engine versions differ.
engine_patch <- function() as.integer(sub(".*gfm[.]", "", scrivlet:::engine_version()))

# For tests whose thousands of calls or huge results would take hours there.
skip_under_gctorture <- function() {
  testthat::skip_if(isTRUE(getOption("scrivlet.gctorture")), "too slow under gctorture")
}

render_raw <- function(text, format = 1L, sourcepos = FALSE, hardbreaks = FALSE,
                       smart = FALSE, normalize = FALSE, footnotes = FALSE,
                       width = 0L, extensions = NULL, safe = FALSE, facts = 0L, page = NULL,
                       math = 0L, highlight = FALSE) {
  call_routine("R_render_markdown", text, format, sourcepos, hardbreaks, smart,
               normalize, footnotes, width, extensions, safe, facts, page, math, highlight)
}

html <- function(text, extensions = NULL, ...) render_raw(text, 1L, extensions = extensions, ...)

latex <- function(text, extensions = NULL, ...) render_raw(text, 6L, extensions = extensions, ...)

convert_attrs <- function(specs, prefix = "") call_routine("R_convert_attrs", specs, prefix)

tree_raw <- function(text, hardbreaks = FALSE, smart = FALSE, normalize = FALSE,
                     footnotes = FALSE, extensions = NULL) {
  call_routine("R_parse_markdown", text, hardbreaks, smart, normalize, footnotes, extensions)
}

code_raw <- function(text, hardbreaks = FALSE, smart = FALSE, normalize = FALSE,
                     footnotes = FALSE, extensions = NULL) {
  call_routine("R_code_tokens", text, hardbreaks, smart, normalize, footnotes, extensions)
}

prose_raw <- function(text) call_routine("R_prose_lines", text)

list_raw <- function() call_routine("R_list_extensions")
