# Hostile inputs that the other pattern files leave out: delimiter runs of
# every length, brace groups after many links, nested environments, wide
# tables, footnotes referenced many times, and more of the engine's hard
# cases. Sizes are chosen so that the smallest takes a few milliseconds.
own <- c("math", "superscript", "subscript", "strikethrough", "rawblock", "attributes",
         "inlineattrs", "latexfootnotes")
every <- c("table", "autolink", "tagfilter", "tasklist", own)
scripts <- c("superscript", "subscript", "strikethrough")
runs <- function(chars, n) {
  paste(vapply(seq_len(n), function(i) strrep(chars[[(i - 1) %% length(chars) + 1]], (i - 1) %% 7 + 1),
               ""), "a", collapse = " ")
}
format_names <- c("HTML", "XML", "man", "CommonMark", "text", "LaTeX")

footnote_patterns <- lapply(1:6, function(format) {
  list(name = sprintf("footnotes: one note referenced n times, %s", format_names[[format]]),
       n = 3000, footnotes = TRUE, format = format, extensions = "latexfootnotes",
       make = function(n) paste0(strrep("x[^a] ", n), "\n\n[^a]: The *note*.\n"))
})

patterns <- c(list(
  list(name = "math: runs of 1 to 7 dollars", n = 8000, extensions = "math",
       make = function(n) runs("$", n)),
  list(name = "math: '$$a$$ $a$ ' pairs", n = 5000, extensions = "math",
       make = function(n) strrep("$$a$$ $a$ ", n)),
  list(name = "math: dollars that cannot open ('a$b ')", n = 16000, extensions = "math",
       make = function(n) strrep("a$b ", n)),
  list(name = "math: nested environments, one paragraph", n = 5000, extensions = "math",
       make = function(n) paste0(strrep("\\begin{a}\n", n), "x\n", strrep("\\end{a}\n", n))),
  list(name = "rawblock: nested environments in {=latex}, HTML", n = 30000,
       extensions = "rawblock",
       make = function(n) paste0("```{=latex}\n", strrep("\\begin{a}\n", n), strrep("\\end{a}\n", n),
                                 "```\n")),
  list(name = "scripts: runs of 1 to 7 carets and tildes", n = 8000, extensions = scripts,
       make = function(n) runs(c("^", "~"), n)),
  list(name = "scripts: '~a~ ~~b~~ ' pairs", n = 2000, extensions = scripts,
       make = function(n) strrep("~a~ ~~b~~ ", n)),
  list(name = "scripts: '~~a ' strikethrough openers", n = 8000, extensions = scripts,
       make = function(n) strrep("~~a ", n)),
  list(name = "scripts: '*a_' on one line, every extension", n = 5000, extensions = every,
       make = function(n) strrep("*a_", n)),
  list(name = "scripts: '*a^b~' on one line", n = 3000, extensions = scripts,
       make = function(n) strrep("*a^b~", n)),
  list(name = "inlineattrs: many links, then one unclosed {", n = 5000,
       extensions = "inlineattrs",
       make = function(n) paste0(strrep("[a](b)", n), "{", strrep("x \"y ", n))),
  list(name = "inlineattrs: many images, then one {", n = 5000, extensions = "inlineattrs",
       make = function(n) paste0(strrep("![a](b) ", n), "{.c}")),
  list(name = "inlineattrs: spans with unclosed quotes", n = 5000, extensions = "inlineattrs",
       make = function(n) strrep("[a](){k=\"v ", n)),
  list(name = "inlineattrs: link text of nested links and brackets", n = 5000,
       extensions = "inlineattrs",
       make = function(n) paste0(strrep("[", n), "a", strrep("](b){.c}", n))),
  list(name = "attributes: many blocks with unclosed quotes", n = 3000, extensions = "attributes",
       make = function(n) strrep("```{.r k=\"a b\nx\n```\n", n)),
  list(name = "table: many columns, math in the cells", n = 3000, extensions = c("table", "math"),
       make = function(n) paste0(strrep("| a ", n), "|\n", strrep("|---", n), "|\n",
                                 strrep("| $x$ ", n), "|\n")),
  list(name = "latexfootnotes: first references deep in block quotes", n = 2000,
       footnotes = TRUE, extensions = "latexfootnotes", format = 6L,
       make = function(n) paste0(strrep("> ", n), paste0("[^", seq_len(n), "]", collapse = " "),
                                 "\n\n", paste0("[^", seq_len(n), "]: n", collapse = "\n\n"), "\n")),
  list(name = "every extension: mixed document, LaTeX", n = 300, extensions = every,
       footnotes = TRUE, format = 6L,
       make = function(n) strrep(paste0(
         "# H $x$\n\nA ^s^ ~b~ ~~c~~ [l](u){.k} ![i](p){width=50%} note[^", "n]\n\n",
         "```{.r}\nx\n```\n\n```{=latex}\n\\relax\n```\n\n| a | b |\n|---|---|\n| $y$ | z |\n\n",
         "\\begin{eq}x\\end{eq}\n\n[^n]: The note.\n\n"), n)),
  list(name = "fenceddivs: openers without end, then closers", n = 20000, extensions = "fenceddivs",
       make = function(n) paste0(strrep("::: a\n", n), "x\n", strrep(":::\n", n))),
  list(name = "rawtex: commands and escaped backslashes", n = 20000, extensions = "rawtex",
       make = function(n) strrep("\\index{a} \\\\b \\x{ ", n)),
  list(name = "tablecaptions and figures: captioned tables and figures", n = 2000,
       extensions = c("table", "tablecaptions", "figures", "inlineattrs"),
       make = function(n) strrep("| a |\n|---|\n| b |\n\nTable: c {#t}\n\n![f](p.png){#f}\n\n", n)),
  list(name = "engine: wide table", n = 500, extensions = "table",
       make = function(n) paste0(strrep("| a ", n), "|\n", strrep("|---", n), "|\n",
                                 strrep(paste0(strrep("| b ", n), "|\n"), 10))),
  list(name = "engine: a 10 kB reference definition used n times", n = 1000,
       make = function(n) paste0("[r]: /", strrep("u", 5000), " \"", strrep("t", 5000), "\"\n\n",
                                 strrep("[r] ", n), "\n"))
), footnote_patterns)
