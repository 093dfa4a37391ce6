# Tree export, code listing and prose lines on growing documents; the tree
# export should grow with the node count, the other two with the text.
mixed_unit <- paste(
  "## Section *one*", "",
  "Text with **strong**, `code` and a [link](https://example.org \"t\").", "",
  "- item", "- item `x`", "",
  "```r", "x <- 1", "```", "", sep = "\n")

patterns <- list(
  list(name = "tree: mixed document", routine = "parse", n = 1000,
       make = function(n) strrep(mixed_unit, n)),
  list(name = "tree: one long paragraph of text nodes", routine = "parse", n = 10000,
       make = function(n) strrep("a *b* ", n)),
  list(name = "tree: nested block quotes", routine = "parse", n = 1000,
       make = function(n) paste0(strrep(">", n), " x")),
  list(name = "code: mixed document", routine = "code", n = 1000,
       make = function(n) strrep(mixed_unit, n)),
  list(name = "prose: short lines", routine = "prose", n = 10000,
       make = function(n) paste(rep(c("text", "```", "x", "```"), length.out = n),
                                collapse = "\n"))
)
