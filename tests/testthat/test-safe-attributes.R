# What safe mode does to the attributes that brace groups write, in every
# place a brace group can stand, and what the default mode keeps of them.
brace_places <- list(
  "code block" = function(group) paste0("```", group, "\nx\n```"),
  link = function(group) paste0("[a](u)", group),
  image = function(group) paste0("![a](p.png)", group),
  span = function(group) paste0("[a]", group),
  "link without destination" = function(group) paste0("[a]()", group),
  heading = function(group) paste0("# H ", group),
  "fenced div" = function(group) paste0("::: ", group, "\nx\n:::")
)

# The keys that safe mode leaves out in any letter case: event handlers
# (on*), style, srcdoc, formaction and every key that holds an address.
stripped_keys <- c("style", "srcdoc", "formaction", "href", "src", "action", "xlink:href", "data",
                   "poster", "background", "cite", "srcset", "ping", "codebase", "longdesc",
                   "usemap", "manifest", "icon", "lowsrc", "dynsrc", "archive", "classid",
                   "profile", "xmlns", "xml:base")
handler_keys <- c("onclick", "ONCLICK", "onClick", "oNcLiCk", "onerror", "OnLoad", "onmouseover",
                  "onfocus", "ontoggle", "onanimationstart", "onbeforeunload", "onpointerdown")

test_that("safe mode leaves out every stripped key and handler in every place; the default keeps them", {
  capitalized <- paste0(toupper(substr(stripped_keys, 1, 1)), substring(stripped_keys, 2))
  keys <- c(stripped_keys, toupper(stripped_keys), capitalized, handler_keys)
  render <- function(text, safe) render_markdown(text, extensions = xss_extensions, safe = safe)
  for (place in names(brace_places)) {
    make <- brace_places[[place]]
    plain <- c(default = render(make("{.c}"), FALSE), safe = render(make("{.c}"), TRUE))
    for (key in keys) {
      text <- make(sprintf("{.c %s=v}", key))
      label <- sprintf("%s in a %s", key, place)
      expect_identical(render(text, TRUE), plain[["safe"]], label = paste(label, "(safe)"))
      # The default writes the key after the class, as given; an image's
      # style is the one its widths and heights join, written "style".
      written <- if (place == "image" && tolower(key) == "style") "style" else key
      kept <- sub("(class=\"(language-)?c\")", sprintf("\\1 %s=\"v\"", written), plain[["default"]])
      expect_identical(render(text, FALSE), kept, label = paste(label, "(default)"))
    }
  }
  # The converter of R's own has no safe mode: it writes every key.
  for (key in keys)
    expect_identical(html_attributes(sprintf(".c %s=v", key)), sprintf("class=\"c\" %s=\"v\"", key),
                     label = key)
  # Keys that only look like them stay in both modes.
  for (key in c("data-x", "o", "nonce", "stylex", "hrefs"))
    for (place in names(brace_places)) {
      text <- brace_places[[place]](sprintf("{.c %s=v}", key))
      expect_match(render(text, TRUE), sprintf(" %s=\"v\"", key), fixed = TRUE,
                   label = sprintf("%s in a %s", key, place))
    }
})

test_that("safe mode prefixes the ids and names a document gives; the default keeps them", {
  ext <- xss_extensions
  cases <- list(
    list("[a](u){#__proto__}", '<p><a href="u" id="%s__proto__">a</a></p>'),
    list("[a](u){#a_b_ title=\"*x*\"}", '<p><a href="u" id="%sa_b_" title="*x*">a</a></p>'),
    list("![a](p.png){name=getElementById}", '<p><img src="p.png" alt="a" name="%sgetElementById" /></p>'),
    list("![a](p.png){NAME=x}", '<p><img src="p.png" alt="a" NAME="%sx" /></p>'),
    list("[a]{#location}", '<p><span id="%slocation">a</span></p>'),
    list("[a]{#__proto__ name=body}", '<p><span id="%s__proto__" name="%sbody">a</span></p>'),
    list("[a](){id=body}", '<p><span id="%sbody">a</span></p>'),
    # The last id counts, as in pandoc; an id= key in any letter case is one,
    # since HTML reads ID= as the same attribute.
    list("[a](u){#a id=b ID=c}", '<p><a href="u" id="%sc">a</a></p>'),
    list("[a](u){id=\"b c\" .k d=e}", '<p><a href="u" class="k" id="%sb c" d="e">a</a></p>'),
    list("[a](u){ID=b}", '<p><a href="u" id="%sb">a</a></p>'),
    list("```{#body .r}\nx\n```", '<pre><code class="language-r" id="%sbody">x\n</code></pre>'),
    list("# B {id=body}", '<h1 id="%sbody">B</h1>'),
    list("# B {#a id=b}", '<h1 id="%sb">B</h1>'),
    list("# B {id=b #a}", '<h1 id="%sa">B</h1>'),
    list("# B {Id='x y' k=v}", '<h1 id="%sx y" k="v">B</h1>'),
    list("# B {id=\"\"}", '<h1 id="%sb">B</h1>'),
    list("# C {#__proto__}", '<h1 id="%s__proto__">C</h1>'),
    list("# C {data-x=_a_ title=\"*b*\"}", '<h1 id="%sc" data-x="_a_" title="*b*">C</h1>'),
    list("# C {.a_b_}", '<h1 id="%sc" class="a_b_">C</h1>'),
    list("# C {name=top}", '<h1 id="%sc" name="%stop">C</h1>'),
    list("# body", '<h1 id="%sbody">body</h1>'),
    list("[see](#title) [out](https://x.org/#title)",
         '<p><a href="#%stitle">see</a> <a href="https://x.org/#title">out</a></p>'),
    list("[see][t]\n\n[t]: #title", '<p><a href="#%stitle">see</a></p>'),
    list("[see](#title){.c}", '<p><a href="#%stitle" class="c">see</a></p>'),
    list("![a](#x)", '<p><img src="#x" alt="a" /></p>')
  )
  for (case in cases) {
    for (safe in c(FALSE, TRUE)) {
      expected <- paste0(gsub("%s", if (safe) "user-content-" else "", case[[2]], fixed = TRUE), "\n")
      expect_identical(render_markdown(case[[1]], extensions = ext, safe = safe), expected,
                       label = sprintf("%s (safe %s)", encodeString(case[[1]]), safe))
    }
  }
})

test_that("underscores and asterisks in a brace group are the group's, not emphasis", {
  # The twins: outside a group's place, or with a token that is no
  # attribute, the same bytes are emphasis as before.
  cases <- list(
    list("# T {#__init__}", c("headingattrs"), '<h1 id="__init__">T</h1>'),
    list("# T {#a .b k=__c__}", c("headingattrs", "inlineattrs"), '<h1 id="a" class="b" k="__c__">T</h1>'),
    list("[a](u){k=*x* j=_y_}", "inlineattrs", '<p><a href="u" k="*x*" j="_y_">a</a></p>'),
    list("[a](u){#__x__ -}", "inlineattrs", '<p><a href="u" class="unnumbered" id="__x__">a</a></p>'),
    list("# T {see __this__}", "headingattrs", "<h1 id=\"t-see-this\">T {see <strong>this</strong>}</h1>"),
    list("# T {#__x__} after", "headingattrs", "<h1 id=\"t-x-after\">T {#<strong>x</strong>} after</h1>"),
    list("[a](u) {#__x__}", "inlineattrs", '<p><a href="u">a</a> {#<strong>x</strong>}</p>'),
    list("[a](u){#x *y*}", "inlineattrs", '<p><a href="u">a</a>{#x <em>y</em>}</p>'),
    list("[a](u){#\\_\\_x__}", "inlineattrs", '<p><a href="u" id="__x__">a</a></p>'),
    list("__a {#b}__", "inlineattrs", "<p><strong>a {#b}</strong></p>")
  )
  for (case in cases)
    expect_identical(render_markdown(case[[1]], extensions = case[[2]]), paste0(case[[3]], "\n"),
                     label = case[[1]])
})

test_that("every in-page link of a safe page reaches its target, and the page's own ids stay", {
  found <- function(html, pattern) regmatches(html, gregexpr(pattern, html, perl = TRUE))[[1]]
  text <- paste("# Title\n\n## Part\n\nSee [the title](#title), [the part](#part),",
                "[the span](#s), [the note](#fn-n) and [the name](#n).[^n]^[inline]\n",
                "[x]{#s} ![i](p.png){name=n}\n\n[^n]: A note.")
  own <- c("TOC", "title-block-header")
  render <- function(ext, safe, page, sourcepos) {
    if (!page)
      return(render_markdown(text, extensions = ext, footnotes = TRUE, safe = safe,
                             sourcepos = sourcepos))
    html <- render_markdown(paste0("---\ntitle: T\n---\n", text), extensions = c(ext, "frontmatter"),
                            footnotes = TRUE, safe = safe, standalone = standalone_options(toc = TRUE))
    sub("^.*<body>", "", html) # the head's own names (viewport) are the page's
  }
  # Headings have ids with headingattrs, and on a page without it.
  runs <- list(list(xss_extensions, FALSE, FALSE), list(xss_extensions, FALSE, TRUE),
               list(xss_extensions, TRUE, FALSE), list(c("inlinenotes", "inlineattrs"), TRUE, FALSE))
  for (run in runs) {
    for (safe in c(FALSE, TRUE)) {
      html <- render(run[[1]], safe, run[[2]], run[[3]])
      label <- sprintf("%s, page %s, sourcepos %s (safe %s)", paste(run[[1]], collapse = " "),
                       run[[2]], run[[3]], safe)
      ids <- found(html, "(?<= id=\")[^\"]*")
      names <- found(html, "(?<= name=\")[^\"]*")
      targets <- found(html, "(?<=href=\"#)[^\"]*")
      expect_identical(intersect(own, ids), if (run[[2]]) own else character(), label = label)
      given <- c(setdiff(ids, own), names)
      expect_identical(startsWith(given, "user-content-"), rep(safe, length(given)), label = label)
      # Every link reaches an id; the one to the name reaches nothing, in both modes.
      prefix <- if (safe) "user-content-" else ""
      expect_identical(setdiff(targets, ids), paste0(prefix, "n"), label = label)
      expect_identical(setdiff(paste0(prefix, c("title", "part", "s", "fn-n", "fnref-n")), targets),
                       character(), label = label)
    }
  }
})
