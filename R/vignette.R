# Vignette engines for R CMD build: scrivlet::html (a self-contained page)
# and scrivlet::pdf (LaTeX compiled with pdflatex). A package uses them with
# VignetteBuilder: scrivlet and %\VignetteEngine{scrivlet::html}.
register_vignette_engines <- function() {
  pattern <- "[.]([Rr]md|qmd)$"
  tools::vignetteEngine("html", weave = vignette_weave_html, tangle = vignette_tangle,
                        pattern = pattern, package = "scrivlet")
  tools::vignetteEngine("pdf", weave = vignette_weave_pdf, tangle = vignette_tangle,
                        pattern = pattern, package = "scrivlet")
}

vignette_output <- function(file, extension)
  paste0(sub("[.][^.]*$", "", basename(file)), ".", extension)

# R CMD build runs the vignettes in an R process of their own: the chunks run
# in its global environment, as they do with knitr.
vignette_weave_html <- function(file, driver, syntax, encoding = "UTF-8", quiet = FALSE, ...) {
  output <- vignette_output(file, "html")
  old <- options(scrivlet.global_env = TRUE)
  on.exit(options(old))
  render_file(file, output, encoding = vignette_encoding(encoding),
              standalone = standalone_options(self_contained = TRUE), envir = globalenv())
  output
}

vignette_weave_pdf <- function(file, driver, syntax, encoding = "UTF-8", quiet = FALSE, ...) {
  tex <- vignette_output(file, "tex")
  old <- options(scrivlet.global_env = TRUE)
  on.exit(options(old))
  render_file(file, tex, encoding = vignette_encoding(encoding), standalone = TRUE,
              envir = globalenv())
  if (!nzchar(Sys.which("pdflatex")))
    stop(sprintf("%s: the scrivlet::pdf vignette engine needs pdflatex on the path.",
                 basename(file)), call. = FALSE)
  tools::texi2pdf(tex, clean = TRUE, quiet = quiet)
  vignette_output(file, "pdf")
}

vignette_tangle <- function(file, driver, syntax, encoding = "UTF-8", quiet = FALSE, ...) {
  output <- vignette_output(file, "R")
  tangle_code(file, output, encoding = vignette_encoding(encoding))
  output
}

# R passes "" when the vignette names no encoding.
vignette_encoding <- function(encoding)
  if (is_string(encoding) && nzchar(encoding)) encoding else "UTF-8"
