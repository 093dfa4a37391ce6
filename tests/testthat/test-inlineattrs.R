para <- function(html) paste0("<p>", html, "</p>\n")

test_that("links and images carry their brace group in HTML", {
  cases <- list(
    list('[text](doc.html "T"){.c #i data-x=1}', FALSE,
         '<a href="doc.html" title="T" class="c" id="i" data-x=1>text</a>'),
    list("[text](){.note}", FALSE, '<span class="note">text</span>'),
    list("[*em* text](){}", FALSE, "<span><em>em</em> text</span>"),
    list("[text]{.note}", FALSE, '<span class="note">text</span>'),
    list("[text]{.note}\n\n[text]: /u", FALSE, '<a href="/u" class="note">text</a>'),
    list("![a *b*](p.png){width=50%}", FALSE, '<img src="p.png" alt="a b" width=50% />'),
    list('![a "q" & <b>](p.png "t&t"){.c}', FALSE,
         '<img src="p.png" alt="a &quot;q&quot; &amp; &lt;b&gt;" title="t&amp;t" class="c" />'),
    list("![a `c`\nb [l](u) ![i](j)](p.png){}", FALSE, '<img src="p.png" alt="a c b l i" />'),
    list("![a](){.c}", FALSE, '<img src="" alt="a" class="c" />'),
    list("[a](<x y>){.c}", FALSE, '<a href="x%20y" class="c">a</a>'),
    list("[a](b){}", FALSE, '<a href="b">a</a>'),
    list("[a](b){}x", FALSE, '<a href="b">a</a>x'),
    list("[a](b){.c} rest", FALSE, '<a href="b" class="c">a</a> rest'),
    list("[a](b){.c}{.d}", FALSE, '<a href="b" class="c">a</a>{.d}'),
    list("*[a](b){.c}*", FALSE, '<em><a href="b" class="c">a</a></em>'),
    list('[a](b){title="x}y"}', FALSE, '<a href="b" title="x}y">a</a>'),
    list('[a](b){title="x}y"}', TRUE, '<a href="b" title="x>a</a>y\u201d}'),
    list('[a](b){title="x y"}', TRUE, '<a href="b" title="x y">a</a>'),
    list("[a](b){title=\u201cx y\u201d}", FALSE, '<a href="b" title="x y">a</a>'),
    list("[a](b){k=\\{ t=&amp;}", FALSE, '<a href="b" k={ t=&>a</a>'),
    list("[![i](p.png){width=50%}](u){.big}", FALSE,
         '<a href="u" class="big"><img src="p.png" alt="i" width=50% /></a>'),
    list("![[l](u){.c}](p.png)", FALSE, '<img src="p.png" alt="l" />'),
    list("<http://x.org>{.c}", FALSE, '<a href="http://x.org" class="c">http://x.org</a>'),
    list("[a](javascript:alert(1)){.c}", FALSE, '<a href="javascript:alert(1)" class="c">a</a>'),
    list("[a](b) {.c}", FALSE, '<a href="b">a</a> {.c}'),
    list("[a](b){.c", FALSE, '<a href="b">a</a>{.c'),
    list("[a](b){", FALSE, '<a href="b">a</a>{'),
    list('[a](b){k="x}', FALSE, '<a href="b">a</a>{k=&quot;x}'),
    list("[a](b){.c *d*}", FALSE, '<a href="b">a</a>{.c <em>d</em>}'),
    list("[a](b){.c `x`}", FALSE, '<a href="b">a</a>{.c <code>x</code>}'),
    list("[a](b){.c\nd}", FALSE, '<a href="b">a</a>{.c\nd}')
  )
  for (case in cases) {
    got <- html(case[[1]], "inlineattrs", smart = case[[2]])
    expect_identical(got, para(case[[3]]), label = sprintf("%s (smart %s)", encodeString(case[[1]]), case[[2]]))
  }
})

test_that("links and images are written with their LaTeX forms", {
  cases <- list(
    list('[text](doc.html "T"){.c #i data-x=1}', "\\href{doc.html}{text}"),
    list("[text](){.note}", "{text}"),
    list("[text](#intro){.c}", "\\protect\\hyperlink{intro}{text}"),
    list("<http://x.org>{.c}", "\\href{http://x.org}{http://x.org}"),
    list("![a *b*](p.png){width=50%}", "\\protect\\includegraphics[width=0.5\\linewidth]{p.png}"),
    list('![a](p.png){width="3in" .c}', "\\protect\\includegraphics[width=3in]{p.png}"),
    list('![a](p.png){width="50%"}', "\\protect\\includegraphics[width=0.5\\linewidth]{p.png}"),
    list("![a](p.png){width=33.3%}", "\\protect\\includegraphics[width=0.333\\linewidth]{p.png}"),
    list("![a](p.png){width=abc%}", "\\protect\\includegraphics[width=0\\linewidth]{p.png}"),
    list("![a](p.png){width=%}", "\\protect\\includegraphics[width=0\\linewidth]{p.png}"),
    list("![a](p.png){width=}", "\\protect\\includegraphics[width=]{p.png}"),
    list("![a](p.png){.c width=2cm width=3cm}", "\\protect\\includegraphics[width=2cm]{p.png}"),
    list('![a](p.png){k="a width=1" width=4cm}', "\\protect\\includegraphics[width=4cm]{p.png}"),
    list("![a](p.png){k=\u201ca width=1cm}", "\\protect\\includegraphics{p.png}"),
    list("![a](p.png){.c}", "\\protect\\includegraphics{p.png}"),
    list("![a](p.png){Width=5cm}", "\\protect\\includegraphics{p.png}"),
    list("![a](p.png){xwidth=5cm}", "\\protect\\includegraphics{p.png}")
  )
  for (case in cases) {
    expect_identical(latex(case[[1]], "inlineattrs"), paste0(case[[2]], "\n"),
                     label = encodeString(case[[1]]))
  }
  # Destinations go through the renderer's own URL escaping.
  for (text in c("![a](p_%1.png)", "[a](http://x.org/a_b%20{c}#d)")) {
    expect_identical(latex(paste0(text, "{.c}"), "inlineattrs"), latex(text),
                     label = encodeString(text))
  }
})

test_that("other formats show claimed links and images as ordinary ones", {
  cases <- list(
    list("![a](p.png){.c}", 4L, "![a](p.png)\n"),
    list("[a](b){.c} rest", 4L, "[a](b) rest\n"),
    list("[a](b){.c} rest", 5L, "a rest\n"),
    list("[a](b){.c} rest", 3L, ".PP\na (b) rest\n"),
    list("![a](p.png){.c}", 2L, render_raw("![a](p.png)", 2L))
  )
  for (case in cases) {
    expect_identical(render_raw(case[[1]], case[[2]], extensions = "inlineattrs"), case[[3]],
                     label = sprintf("%s in format %d", case[[1]], case[[2]]))
  }
})
