# How the benchmark calls the package: each routine as users call it (the
# exported function) and as that function calls its .Call routine, written
# once for bench/speed.R, bench/memory.R and bench/instructions.R.
#
# routine_calls() gives two calls (language objects) with the document, the
# extension names and the function and routine objects put in as values, so
# that evaluating one costs the call and nothing else: no variable lookup,
# no closure of the benchmark's own. `lines` (prose only) is the document as
# its lines, `document_lines(text)`.
routine_calls <- function(routine, text, extensions, footnotes, lines = NULL) {
  ns <- asNamespace("scrivlet")
  render <- function(format, code) {
    list(fun = bquote(.(ns$render_markdown)(.(text), format = .(format),
                                              extensions = .(extensions),
                                              footnotes = .(footnotes))),
         call = bquote(.Call(.(ns$R_render_markdown), .(text), .(code), FALSE, FALSE, FALSE,
                             FALSE, .(footnotes), 0L, .(extensions), FALSE, 0L, NULL, 0L, FALSE)))
  }
  switch(routine,
    html = render("html", 1L),
    latex = render("latex", 6L),
    parse = list(
      fun = bquote(.(ns$parse_markdown)(.(text), extensions = .(extensions),
                                        footnotes = .(footnotes))),
      call = bquote(.Call(.(ns$R_parse_markdown), .(text), FALSE, FALSE, FALSE, .(footnotes),
                          .(extensions)))),
    code = list(
      fun = bquote(.(ns$code_elements)(.(text), extensions = .(extensions),
                                       footnotes = .(footnotes))),
      call = bquote(.Call(.(ns$R_code_tokens), .(text), FALSE, FALSE, FALSE, .(footnotes),
                          .(extensions)))),
    prose = list(fun = bquote(.(ns$prose_lines)(.(lines))),
                 call = bquote(.Call(.(ns$R_prose_lines), .(lines)))),
    stop("unknown routine ", routine))
}

# The lines of a document such that joining them with line feeds gives the
# document back, byte for byte (strsplit drops one empty last piece).
document_lines <- function(text) {
  strsplit(paste0(text, "\n"), "\n", fixed = TRUE)[[1]]
}

read_text <- function(path) {
  text <- readChar(path, file.info(path)$size, useBytes = TRUE)
  Encoding(text) <- "UTF-8"
  text
}

# "none" or names joined by commas, as the native program and the helper
# scripts take them.
extension_word <- function(extensions) {
  if (length(extensions)) paste(extensions, collapse = ",") else "none"
}

extension_names_of <- function(word) {
  if (word == "none") character() else strsplit(word, ",", fixed = TRUE)[[1]]
}
