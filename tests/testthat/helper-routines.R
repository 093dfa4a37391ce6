# Direct calls of the .Call routines, with the arguments' usual defaults.
routine <- function(name) getFromNamespace(name, "scrivlet")

render_raw <- function(text, format = 1L, sourcepos = FALSE, hardbreaks = FALSE,
                       smart = FALSE, normalize = FALSE, footnotes = FALSE,
                       width = 0L, extensions = NULL) {
  .Call(routine("R_render_markdown"), text, format, sourcepos, hardbreaks, smart,
        normalize, footnotes, width, extensions)
}

html <- function(text, extensions = NULL, ...) render_raw(text, 1L, extensions = extensions, ...)

latex <- function(text, extensions = NULL, ...) render_raw(text, 6L, extensions = extensions, ...)

convert_attrs <- function(specs, prefix = "") .Call(routine("R_convert_attrs"), specs, prefix)

tree_raw <- function(text, hardbreaks = FALSE, smart = FALSE, normalize = FALSE,
                     footnotes = FALSE, unused = NULL, extensions = NULL) {
  .Call(routine("R_parse_markdown"), text, hardbreaks, smart, normalize, footnotes, unused,
        extensions)
}

code_raw <- function(text, hardbreaks = FALSE, smart = FALSE, normalize = FALSE,
                     footnotes = FALSE, extensions = NULL) {
  .Call(routine("R_code_tokens"), text, hardbreaks, smart, normalize, footnotes, extensions)
}

prose_raw <- function(text) .Call(routine("R_prose_lines"), text)
