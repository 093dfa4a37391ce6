# The engine's own hard cases, without extensions.
patterns <- list(
  list(name = "engine: ![[]() repeated", n = 400, make = function(n) strrep("![[]()", n)),
  list(name = "engine: deep block quotes to XML", n = 100, format = 2L,
       make = function(n) paste0(strrep("> ", n), "x")),
  list(name = "engine: list items to CommonMark", n = 1000, format = 4L,
       make = function(n) paste(rep("- item", n), collapse = "\n"))
)
