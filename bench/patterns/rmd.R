# Front matter and heading attributes.
patterns <- list(
  list(name = "frontmatter: a block that never closes", n = 1000, extensions = "frontmatter",
       make = function(n) paste0("---\n", strrep("key: value\n", n))),
  list(name = "frontmatter: a long block of distinct keys", n = 1000, extensions = "frontmatter",
       make = function(n) paste0("---\n", paste0("k", seq_len(n), ": v\n", collapse = ""), "---\ntext\n")),
  list(name = "headingattrs: many headings of one name", n = 1000, extensions = "headingattrs",
       make = function(n) strrep("# a\n\n", n)),
  list(name = "headingattrs: given ids in the way of the suffixes", n = 1000, extensions = "headingattrs",
       make = function(n) paste0("# a {#a-", seq_len(n), "}\n\n# a\n\n", collapse = "")),
  list(name = "headingattrs: a heading of many braces", n = 1000, extensions = "headingattrs",
       make = function(n) paste0("# ", strrep("{", n), "}\n")),
  list(name = "headingattrs: a group of many quoted braces", n = 1000, extensions = "headingattrs",
       make = function(n) paste0("# a {k=\"", strrep("{'", n), "\"}\n")),
  list(name = "headingattrs: a group of many single-quoted braces", n = 1000,
       extensions = "headingattrs", make = function(n) paste0("# a {k='", strrep("{\"", n), "'}\n")),
  list(name = "headingattrs: groups closed before the end", n = 1000, extensions = "headingattrs",
       make = function(n) paste0("# ", strrep("{k='}'} ", n), "x}\n")),
  list(name = "headingattrs: links to headings, to LaTeX", n = 1000, extensions = "headingattrs",
       format = 6L, make = function(n) strrep("[x](#a) ", n))
)
