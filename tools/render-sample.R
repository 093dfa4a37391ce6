# Renders the sample document that ships with the package to a standalone
# HTML page and a standalone LaTeX document, beside a copy of its image, and
# prints where they are and what they hold.
#   Rscript tools/render-sample.R [folder]    (default: /tmp/scrivlet-sample)
library(scrivlet)
args <- commandArgs(trailingOnly = TRUE)
folder <- if (length(args)) args[[1]] else file.path(dirname(tempdir()), "scrivlet-sample")
dir.create(folder, showWarnings = FALSE, recursive = TRUE)
folder <- normalizePath(folder)

sample <- system.file("examples", "sample.md", package = "scrivlet")
invisible(file.copy(system.file("examples", "plot.png", package = "scrivlet"), folder, overwrite = TRUE))
html <- render_file(sample, file.path(folder, "sample.html"), extensions = TRUE,
                    footnotes = TRUE, standalone = TRUE)
tex <- render_file(sample, file.path(folder, "sample.tex"), extensions = TRUE,
                   footnotes = TRUE, standalone = TRUE)

page <- paste(readLines(html, encoding = "UTF-8"), collapse = "\n")
cat(sprintf("Wrote %s\n  title: %s\n  math script: %s\n",
            html, sub("(?s).*<title>(.*?)</title>.*", "\\1", page, perl = TRUE),
            if (grepl("MathJax-script", page, fixed = TRUE)) "yes" else "no"))
cat("---- body of the page ----\n")
cat(sub("(?s).*<body>\n(.*)</body>.*", "\\1", page, perl = TRUE))
cat(sprintf("\nWrote %s\n---- LaTeX document ----\n", tex))
cat(readLines(tex, encoding = "UTF-8"), sep = "\n")
cat(sprintf("\nOpen the page in a browser: xdg-open %s\n", html))
cat(sprintf("Compile the PDF: cd %s && pdflatex sample.tex\n", folder))
