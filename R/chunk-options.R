# Chunk options as R Markdown documents write them: the names, their
# defaults, and the checks that turn a wrong value into a message that names
# the document, the line and the option.

chunk_defaults <- function() {
  list(eval = TRUE, echo = TRUE, include = TRUE, results = "markup", collapse = FALSE,
       comment = "##", prompt = FALSE, warning = TRUE, message = TRUE, error = FALSE,
       strip.white = TRUE, fig.width = 7, fig.height = 5, fig.cap = NULL, fig.alt = NULL,
       fig.align = "default", fig.show = "asis", fig.keep = "high", out.width = NULL,
       out.height = NULL, dpi = 72, dev = "png", fig.path = NULL, label = NULL,
       engine = "r", purl = TRUE, R.options = NULL, ref.label = NULL, code = NULL,
       lang = NULL, child = NULL)
}

# Options that documents set for other tools (caching, highlighting, tidying,
# animation, LaTeX placement, ...): accepted and left without effect.
ignored_chunk_options <- c(
  "cache", "cache.path", "cache.vars", "cache.globals", "cache.lazy", "cache.comments",
  "cache.rebuild", "dependson", "autodep", "highlight", "tidy", "tidy.opts", "size",
  "background", "class.output", "class.source", "class.message", "class.warning",
  "class.error", "attr.source", "attr.output", "attr.message", "attr.warning", "attr.error",
  "fig.retina", "fig.ext", "fig.process", "fig.lp", "fig.pos", "fig.env", "fig.scap",
  "fig.ncol", "fig.sep", "fig.subcap", "fig.topcaption", "fig.showtext", "fig.dim",
  "fig.asp", "out.extra", "split", "indent", "engine.path", "engine.opts", "opts.label",
  "render", "cleanup", "interval", "aniopts", "ffmpeg.format", "ffmpeg.bitrate", "external",
  "sanitize", "tab.cap", "tab.id", "timeit", "time_it", "out.lines", "comment.char",
  "fig.id", "connection", "output.var", "max.print", "echo.comment", "layout",
  "layout.ncol", "layout.nrow", "layout-ncol", "column", "classes", "filename", "file",
  "fig.link", "dev.args", "params.src", "python.reticulate", "output", "warning.bookdown",
  "exercise", "exercise.setup", "exercise.lines", "solution", "paged.print", "rows.print",
  "cols.print", "pages.print", "fig.responsive", "results.folding", "code.folding",
  "code-fold", "code-summary", "code.summary", "out.lines")

known_chunk_options <- function() c(names(chunk_defaults()), ignored_chunk_options)

# Quarto writes option names with dashes (fig-cap); knitr with dots.
chunk_option_name <- function(name) {
  name <- gsub("-", ".", name, fixed = TRUE)
  switch(name, fig.caption = "fig.cap", name)
}

# The text of a chunk header after the engine name, split into the label (the
# first element when it has no "=") and the unevaluated option expressions.
# `where` names the document and line for messages.
chunk_header_options <- function(params, where) {
  params <- sub("^[[:space:],]*", "", sub("[[:space:],]*$", "", params))
  label <- NULL
  if (nzchar(params)) {
    first <- regmatches(params, regexpr("^[^,]*", params))
    if (!grepl("=", first, fixed = TRUE) && !grepl("^[\"']", first) ||
        grepl("^[\"'][^\"']*[\"']\\s*$", first)) {
      label <- gsub("^[\"']|[\"']$", "", trimws(first))
      params <- sub("^[^,]*,?\\s*", "", params)
    }
  }
  if (!nzchar(trimws(params))) return(list(label = label, options = list()))
  # knitr reads `label = name` without quotes, dashes and all, as the name.
  params <- sub("(^|,)(\\s*label\\s*=\\s*)([^\"', ][^,]*?)\\s*(,|$)", "\\1\\2\"\\3\"\\4", params,
                perl = TRUE)
  parsed <- tryCatch(parse(text = paste0("alist(", params, ")"), keep.source = FALSE),
                     error = function(e) e)
  if (inherits(parsed, "error") || length(parsed) != 1L)
    knit_stop(where, sprintf("the chunk options `%s` do not parse as R (%s).", params,
                             if (inherits(parsed, "error")) first_line(conditionMessage(parsed))
                             else "more than one expression"))
  options <- as.list(parsed[[1L]])[-1L]
  names <- names(options) %||% rep("", length(options))
  if (any(!nzchar(names))) {
    # knitr takes an unnamed first option as the label. It is read, never
    # evaluated: the header is parsed also when no code may run.
    first <- options[[1L]]
    if (is.null(label) && !nzchar(names[[1L]]) && sum(!nzchar(names)) == 1L &&
        (is.symbol(first) || is.character(first) && length(first) == 1L)) {
      label <- as.character(first)
      options <- options[-1L]
      names <- names[-1L]
    } else {
      knit_stop(where, sprintf("the chunk options `%s` hold a value without a name.", params))
    }
  }
  names(options) <- vapply(names, chunk_option_name, "")
  # knitr reads `label = name` without quotes as the name.
  if (is.symbol(options$label)) options$label <- as.character(options$label)
  if (is.null(label) && is.character(options$label)) label <- options$label
  list(label = label, options = options)
}

# `#| key: value` lines at the top of a chunk: their YAML and the number of
# lines they take. Values tagged !expr are R expressions.
chunk_yaml_options <- function(code, where) {
  n <- 0L
  while (n < length(code) && grepl("^#\\|", code[[n + 1L]])) n <- n + 1L
  if (n == 0L) return(list(options = list(), lines = 0L))
  text <- paste(sub("^#\\|\\s?", "", code[seq_len(n)]), collapse = "\n")
  handlers <- list(expr = function(x) structure(list(x), class = "scrivlet_expr"))
  values <- tryCatch(yaml::yaml.load(text, handlers = handlers, eval.expr = FALSE),
                     error = function(e) e)
  if (is.null(values)) values <- list()
  if (inherits(values, "error") || !is.list(values) ||
      (length(values) && is.null(names(values)))) {
    # knitr also takes the header's R syntax there (`#| label, fig.width = 6,`).
    r_syntax <- tryCatch(chunk_header_options(gsub("\n", " ", text, fixed = TRUE), where),
                         error = function(e) NULL)
    if (is.null(r_syntax)) {
      if (inherits(values, "error"))
        knit_stop(where, sprintf("the `#|` option lines do not read as YAML: %s",
                                 first_line(conditionMessage(values))))
      knit_stop(where, "the `#|` option lines must be `key: value` pairs.")
    }
    values <- r_syntax$options
    if (!is.null(r_syntax$label)) values$label <- r_syntax$label
    return(list(options = values, lines = n))
  }
  names(values) <- vapply(names(values), chunk_option_name, "")
  values <- lapply(values, function(v)
    if (inherits(v, "scrivlet_expr")) str2lang(unclass(v)[[1L]]) else v)
  list(options = values, lines = n)
}

# Evaluates the header's option expressions in the document's environment.
evaluate_chunk_options <- function(options, env, where, label) {
  for (name in names(options)) {
    value <- options[[name]]
    if (is.language(value)) {
      value <- tryCatch(eval(value, env), error = function(e) e)
      if (inherits(value, "error"))
        knit_stop(where, sprintf("chunk option '%s'%s failed: %s", name, chunk_named(label),
                                 conditionMessage(value)))
      options[name] <- list(value)
    }
  }
  options
}

chunk_named <- function(label) if (is.null(label)) "" else sprintf(" of chunk '%s'", label)

# Checks the merged options of a chunk; the unknown ones give a warning.
check_chunk_options <- function(o, where, set_names) {
  unknown <- setdiff(set_names, known_chunk_options())
  if (length(unknown))
    knit_warning(where, sprintf("unknown chunk option%s %s%s, ignored.",
                                if (length(unknown) > 1L) "s" else "",
                                paste0("'", unknown, "'", collapse = ", "),
                                chunk_named(o$label)))
  wrong <- function(name, what)
    knit_stop(where, sprintf("chunk option '%s'%s must be %s, not %s.", name,
                             chunk_named(o$label), what, describe_value(o[[name]])))
  is_flag <- function(x) is.logical(x) && length(x) == 1L && !is.na(x)
  for (name in c("include", "collapse", "prompt", "strip.white", "purl"))
    if (!is_flag(o[[name]])) wrong(name, "TRUE or FALSE")
  for (name in c("eval", "echo"))
    if (!(is_flag(o[[name]]) || (is.numeric(o[[name]]) && !anyNA(o[[name]]))))
      wrong(name, "TRUE, FALSE or numbers of expressions")
  for (name in c("warning", "message"))
    if (!(is.logical(o[[name]]) && length(o[[name]]) == 1L) &&
        !(is.numeric(o[[name]]) && length(o[[name]]) == 1L))
      wrong(name, "TRUE, FALSE or NA")
  if (is.numeric(o$error) && length(o$error) == 1L && !is.na(o$error))
    o$error <- o$error == 0
  if (!is_flag(o$error)) wrong("error", "TRUE or FALSE")
  choices <- list(results = c("markup", "asis", "hide", "hold"),
                  fig.show = c("asis", "hold", "hide", "animate"),
                  fig.keep = c("high", "all", "none", "first", "last"),
                  fig.align = c("default", "left", "right", "center", "centre"))
  for (name in names(choices)) {
    value <- o[[name]]
    if (identical(value, FALSE) && name == "results") value <- o[[name]] <- "hide"
    if (!is_string(value) || !value %in% choices[[name]])
      wrong(name, paste0("one of ", paste0('"', choices[[name]], '"', collapse = ", ")))
  }
  if (!(is.null(o$comment) || (is.character(o$comment) || identical(o$comment, NA)) &&
        length(o$comment) == 1L))
    wrong("comment", "a string")
  if (is.na(o$comment %||% NA)) o$comment <- ""
  for (name in c("fig.width", "fig.height", "dpi"))
    if (!is.numeric(o[[name]]) || length(o[[name]]) < 1L || anyNA(o[[name]]) ||
        any(o[[name]] <= 0) || any(!is.finite(o[[name]])))
      wrong(name, "a positive number")
  o$fig.width <- o$fig.width[[1L]]
  o$fig.height <- o$fig.height[[1L]]
  for (name in c("fig.cap", "fig.alt"))
    if (!is.null(o[[name]]) && !(is.character(o[[name]]) || is.logical(o[[name]]) &&
                                 all(is.na(o[[name]]))))
      wrong(name, "a string")
  for (name in c("out.width", "out.height"))
    if (!is.null(o[[name]]) && !((is.character(o[[name]]) || is.numeric(o[[name]])) &&
                                 length(o[[name]]) >= 1L && !anyNA(o[[name]])))
      wrong(name, "a width such as \"50%\" or \"300px\"")
  if (!is_string(o$dev)) wrong("dev", "a device name such as \"png\" or \"svg\"")
  o$dev <- switch(o$dev, CairoPNG = , ragg_png = , agg_png = , png = "png", svglite = ,
                  CairoSVG = , svg = "svg", jpeg = , jpg = "jpeg", cairo_pdf = , pdf = "pdf",
                  knit_stop(where, sprintf(paste("chunk option 'dev'%s names the device \"%s\";",
                                                 "the devices are \"png\", \"svg\", \"jpeg\" and",
                                                 "\"pdf\"."), chunk_named(o$label), o$dev)))
  if (!is.null(o$fig.path) && !is_string(o$fig.path)) wrong("fig.path", "a string")
  if (!is.null(o$R.options) && !is.list(o$R.options)) wrong("R.options", "a list of options")
  if (!is.null(o$code) && !is.character(o$code)) wrong("code", "a character vector")
  o
}

describe_value <- function(x) {
  if (is.null(x)) return("NULL")
  text <- paste(deparse(x, width.cutoff = 60L, nlines = 1L), collapse = "")
  if (nchar(text) > 60L) text <- paste0(substr(text, 1L, 57L), "...")
  text
}

first_line <- function(text) sub("\n.*$", "", text)
