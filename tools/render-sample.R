# Renders the sample document that ships with the package to HTML and LaTeX
# and prints both.
library(scrivlet)
sample <- system.file("examples", "sample.md", package = "scrivlet")
for (format in c("html", "latex")) {
  cat(sprintf("---- %s ----\n", format))
  cat(render_markdown(file = sample, format = format, extensions = TRUE, footnotes = TRUE))
}
