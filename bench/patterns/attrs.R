# Attribute groups on links, images and code blocks.
fenced <- function(info) paste0("```", info, "\nx\n```\n")
patterns <- list(
  list(name = "inlineattrs: links each followed by {", n = 1000, extensions = "inlineattrs",
       make = function(n) strrep("[a](b){", n)),
  list(name = "inlineattrs: links with unclosed quotes", n = 1000, extensions = "inlineattrs",
       make = function(n) strrep("[a](b){\"x ", n)),
  list(name = "inlineattrs: one unclosed quote, long group", n = 1000, extensions = "inlineattrs",
       make = function(n) paste0("[a](b){\"", strrep("x } ", n))),
  list(name = "inlineattrs: group of many quoted stretches", n = 1000, extensions = "inlineattrs",
       make = function(n) paste0("[a](b){", strrep("k=\"}\" ", n))),
  list(name = "inlineattrs: claimed links", n = 1000, extensions = "inlineattrs",
       make = function(n) strrep("[a](b){.c #i k=v} ", n)),
  list(name = "inlineattrs: claimed images to LaTeX", n = 1000, extensions = "inlineattrs",
       format = 6L, make = function(n) strrep("![a *b*](p.png){width=50% .c} ", n)),
  list(name = "inlineattrs: nested images, all claimed", n = 100, extensions = "inlineattrs",
       make = function(n) paste0(strrep("![", n), "a", strrep("](p){.c}", n))),
  list(name = "inlineattrs: deep emphasis in an image", n = 100, extensions = "inlineattrs",
       make = function(n) paste0("![", strrep("*a ", n), strrep("b* ", n), "](p){}")),
  list(name = "attributes: many attributed code blocks", n = 1000, extensions = "attributes",
       make = function(n) strrep(fenced("{.r #x k=v}"), n)),
  list(name = "attributes: one info string of many classes", n = 1000, extensions = "attributes",
       make = function(n) fenced(paste0("{", strrep(".a #b k=v ", n), "}"))),
  list(name = "attributes: info string with an unclosed quote", n = 1000, extensions = "attributes",
       make = function(n) fenced(paste0("{.r k=\"", strrep("a ", n), "}")))
)
