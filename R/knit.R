# Knitting: the R chunks of an R Markdown document run in document order and
# are replaced by their source and results, which gives Markdown for the
# renderer ("weaving"); tangling collects the R code alone.

rmarkdown_file <- function(path) grepl("\\.(rmd|qmd|rmarkdown)$", path, ignore.case = TRUE)

# knitr's chunk fences: ``` (or more) then {engine ...}, with the indentation
# or block-quote marks of the chunk in front; the closing fence has at least
# as many backticks.
chunk_open_pattern <- "^([\t >]*)(`{3,})\\s*\\{\\s*([a-zA-Z0-9_]+)(.*)\\}\\s*$"
inline_code_pattern <- "(?<!`)`r[ #]([^`]+)`"

# The document split into pieces: text runs (line ranges) and chunks. As in
# knitr, every line outside a chunk is text, also inside a plain fenced block
# (documents write `r ''` there to show a chunk header).
split_document <- function(lines, where_file) {
  n <- length(lines)
  text_start <- 1L
  # The fence lines are found once, so that the loop visits only them; a
  # chunk's closing fence is looked for among the bare fences after it.
  fences <- which(startsWith(trimws(lines, "left", "[\t >]"), "```"))
  bare <- fences[grepl("^[\t >]*`{3,}\\s*$", lines[fences])]
  bare_ticks <- attr(regexpr("`+", lines[bare]), "match.length")
  # The longest bare fence from each one on: a chunk whose length no later
  # fence reaches is told so at once, not after a scan to the end.
  longest_after <- rev(cummax(rev(bare_ticks)))
  # The chunk headers among them, read at once (regmatches grows slow on
  # long vectors).
  fence_lines <- lines[fences]
  found <- regexpr(chunk_open_pattern, fence_lines, perl = TRUE)
  starts <- attr(found, "capture.start")
  ends <- starts + attr(found, "capture.length") - 1L
  captured <- lapply(1:4, function(k) substring(fence_lines, starts[, k], ends[, k]))
  headers <- trimws(fence_lines)
  pieces <- vector("list", 2L * length(fences) + 2L)
  count <- 0L
  front_end <- front_matter_end(lines)
  if (front_end > 0L) {
    count <- 1L
    pieces[[1L]] <- list(type = "frontmatter", from = 1L, to = front_end)
    text_start <- front_end + 1L
  }
  b <- 1L # the first bare fence after line i
  for (f in seq_along(fences)) {
    i <- fences[[f]]
    if (i < text_start || found[[f]] < 0L) next
    prefix <- captured[[1L]][[f]]
    ticks <- nchar(captured[[2L]][[f]])
    while (b <= length(bare) && bare[[b]] <= i) b <- b + 1L
    j <- n + 1L
    if (b <= length(bare) && longest_after[[b]] >= ticks) {
      close <- b
      while (bare_ticks[[close]] < ticks) close <- close + 1L
      j <- bare[[close]]
    } else if (ticks > 3L && b <= length(bare)) {
      # As knitr, a shorter fence of three or more backticks closes a chunk
      # that no fence of its length closes.
      j <- bare[[b]]
    }
    if (j > n)
      knit_stop(list(file = where_file, line = i),
                sprintf("the chunk `%s` opened here has no closing %s line.",
                        headers[[f]], strrep("`", ticks)))
    if (i > text_start) {
      count <- count + 1L
      pieces[[count]] <- list(type = "text", from = text_start, to = i - 1L)
    }
    body <- if (j > i + 1L) lines[(i + 1L):(j - 1L)] else character()
    # The chunk's indentation or quote marks are not part of its code.
    if (nzchar(prefix)) {
      strip <- paste0("^", gsub("([>])", "\\\\\\1", prefix))
      body <- sub(paste0("^", gsub("\\s+$", "", prefix), "\\s?"), "",
                  sub(strip, "", body))
    }
    count <- count + 1L
    pieces[[count]] <- list(type = "chunk", line = i, end = j, prefix = prefix,
                            engine = captured[[3L]][[f]], params = captured[[4L]][[f]], body = body,
                            header = headers[[f]])
    text_start <- j + 1L
  }
  if (n >= text_start) {
    count <- count + 1L
    pieces[[count]] <- list(type = "text", from = text_start, to = n)
  }
  pieces[seq_len(count)]
}

front_matter_end <- function(lines) {
  if (!length(lines) || !grepl("^---\\s*$", lines[[1L]])) return(0L)
  end <- which(grepl("^(---|\\.\\.\\.)\\s*$", lines))
  end <- end[end > 1L]
  if (!length(end)) return(0L)
  end[[1L]]
}

# Where a message points: the document's name and a line.
knit_where <- function(file, line) list(file = file, line = line)

knit_stop <- function(where, message) {
  stop(structure(class = c("scrivlet_knit_error", "error", "condition"),
                 list(message = sprintf("%s:%d: %s", where$file, where$line, message),
                      call = NULL)))
}

knit_warning <- function(where, message)
  warning(sprintf("%s:%d: %s", where$file, where$line, message), call. = FALSE)

# The state of one knitting run.
new_knit_state <- function(input, format, env, figure_dir, figure_url, self_contained,
                           defaults) {
  state <- new.env(parent = emptyenv())
  state$input <- input
  state$name <- basename(input)
  state$format <- format
  state$env <- env
  state$figure_dir <- figure_dir
  state$figure_url <- figure_url
  state$self_contained <- self_contained
  state$defaults <- defaults
  state$initial_defaults <- defaults
  state$knit_options <- list()
  state$hooks <- list()
  state$option_hooks <- list()
  state$aliases <- character()
  state$current <- list()
  state$unnamed <- 0L
  state$figures <- character()
  state$head <- character()
  state$exit <- FALSE
  state$labels <- list()
  state$methods <- list()
  state$seen <- list()
  state
}

# Runs the document `text` (read from `input`) and returns its woven
# Markdown. Figures are written into state$figure_dir.
knit_text <- function(text, input, format = "html", envir = globalenv(), figure_dir,
                      figure_url, self_contained = FALSE) {
  lines <- strsplit(text, "\r\n|\r|\n", perl = TRUE)[[1L]]
  name <- basename(input)
  pieces <- split_document(lines, name)
  front <- if (length(pieces) && pieces[[1L]]$type == "frontmatter")
    front_matter_values(lines[seq_len(pieces[[1L]]$to)]) else list()
  # In a process of the document's own (a render_files() worker, a vignette
  # build) the chunks may run in the global environment itself, as knitr runs
  # them: package code that looks there for the document's objects (a
  # function looked up by name, tests registered there) then finds them.
  global <- identical(envir, globalenv()) && isTRUE(getOption("scrivlet.global_env", FALSE))
  env <- if (global) globalenv() else new.env(parent = envir)
  defaults <- document_chunk_defaults(front, format)
  state <- new_knit_state(normalizePath(input, mustWork = FALSE), format, env, figure_dir,
                          figure_url, self_contained, defaults)
  state$shim <- knitr_shim(state)
  state$global <- global
  restore <- enter_document(dirname(state$input))
  on.exit(restore(), add = TRUE)
  on.exit(unregister_methods(state), add = TRUE)
  if (!is.null(front$params))
    assign("params", document_params(front$params, env, name), envir = env)
  out <- knit_pieces(pieces, lines, state)
  markdown <- paste(c(out, ""), collapse = "\n")
  hook <- state$hooks$document
  if (is.function(hook) && !identical(hook, default_output_hook)) {
    value <- tryCatch(hook(markdown), error = function(e) e)
    if (inherits(value, "error"))
      knit_stop(knit_where(name, 1L), sprintf("the document hook failed: %s",
                                              conditionMessage(value)))
    markdown <- paste(as.character(value), collapse = "\n")
  }
  list(markdown = markdown, head = state$head,
       figures = state$figures)
}

# The woven lines of a document's (or a child document's) pieces.
knit_pieces <- function(pieces, lines, state) {
  # Labels first, for ref.label and <<label>> references; as in knitr, two
  # chunks may not share one (their figures would share file names), unless
  # the later one is empty, which then runs the code of the first.
  seen <- list()
  for (p in pieces) if (p$type == "chunk") {
    label <- tryCatch(chunk_header_options(p$params, knit_where(state$name, p$line))$label,
                      error = function(e) NULL)
    if (is.null(label)) next
    if (!is.null(seen[[label]]) && !length(strip_blank_lines(p$body))) next
    if (!is.null(seen[[label]]))
      knit_stop(knit_where(state$name, p$line),
                sprintf("the chunk label '%s' is also the label of the chunk at line %d.",
                        label, seen[[label]]))
    seen[[label]] <- p$line
    state$labels[[label]] <- p$body
  }
  out <- character()
  for (p in pieces) {
    if (state$exit) break
    piece <- switch(p$type,
      frontmatter = , text = inline_code(lines[p$from:p$to], p$from, state),
      chunk = knit_chunk(p, state))
    out <- c(out, piece)
    if (p$type == "chunk") register_methods(state)
  }
  out
}

# A child document, knitted in place with the parent's environment and options.
knit_child <- function(path, state, where) {
  if (!file.exists(path) || dir.exists(path))
    knit_stop(where, sprintf("the child document '%s' does not exist.", path))
  lines <- strsplit(read_markdown(path), "\r\n|\r|\n", perl = TRUE)[[1L]]
  parent <- state$name
  state$name <- basename(path)
  on.exit(state$name <- parent)
  pieces <- split_document(lines, state$name)
  pieces <- Filter(function(p) p$type != "frontmatter", pieces)
  knit_pieces(pieces, lines, state)
}

# Values tagged !r or !expr (R Markdown's parameters) are kept as R
# expressions, evaluated only for the params of a document that runs.
front_matter_values <- function(lines) {
  text <- paste(lines[-c(1L, length(lines))], collapse = "\n")
  expr <- function(x) structure(list(x), class = "scrivlet_expr")
  values <- tryCatch(suppressWarnings(yaml::yaml.load(text, eval.expr = FALSE,
                                                      handlers = list(r = expr, expr = expr))),
                     error = function(e) NULL)
  if (is.list(values)) values else list()
}

document_params <- function(params, env, name) {
  if (!is.list(params)) return(list())
  value <- function(v) {
    if (!inherits(v, "scrivlet_expr")) return(v)
    result <- tryCatch(eval(str2lang(unclass(v)[[1L]]), env), error = function(e) e)
    if (inherits(result, "error"))
      knit_stop(knit_where(name, 1L), sprintf("the parameter `!r %s` failed: %s",
                                              unclass(v)[[1L]], conditionMessage(result)))
    result
  }
  lapply(params, function(p) value(if (is.list(p) && "value" %in% names(p)) p$value else p))
}

# Chunk defaults of a document: knitr's, the lighter figures of the vignette
# style, and options that the front matter sets.
document_chunk_defaults <- function(front, format) {
  d <- chunk_defaults()
  output <- front$output
  output_names <- c(if (is.character(output)) output, names(output))
  if (any(grepl("html_vignette", output_names, fixed = TRUE))) {
    d$fig.width <- 3
    d$fig.height <- 3
  }
  if (is.list(output)) {
    for (o in output) if (is.list(o)) {
      if (is.numeric(o$fig_width)) d$fig.width <- o$fig_width
      if (is.numeric(o$fig_height)) d$fig.height <- o$fig_height
    }
  }
  set <- c(front$knitr$opts_chunk, front$execute)
  if (is.list(set) && length(set)) {
    names(set) <- vapply(names(set), chunk_option_name, "")
    d[names(set)] <- set
  }
  d
}

# Sets the working directory to the document's folder and returns the
# function that restores it, the options, the graphics devices and the
# random-number state's absence as they were.
enter_document <- function(folder) {
  old_wd <- getwd()
  old_options <- options()
  old_devices <- grDevices::dev.list()
  old_device <- grDevices::dev.cur()
  setwd(folder)
  # Quotes in output as on the pages of the usual toolchain, which sets this.
  options(useFancyQuotes = FALSE)
  function() {
    setwd(old_wd)
    added <- setdiff(names(options()), names(old_options))
    if (length(added)) options(structure(rep(list(NULL), length(added)), names = added))
    options(old_options)
    for (d in setdiff(grDevices::dev.list(), old_devices)) grDevices::dev.off(d)
    if (old_device > 1L && old_device %in% grDevices::dev.list()) grDevices::dev.set(old_device)
  }
}

# As in knitr, each chunk (and inline code) runs in the document's folder,
# or in the folder that opts_knit's root.dir names, and a setwd() in it
# lasts to the chunk's end.
in_chunk_folder <- function(state, expr) {
  root <- state$knit_options$root.dir
  folder <- if (is_string(root) && nzchar(root)) root else dirname(state$input)
  old <- tryCatch(setwd(folder), error = function(e)
    knit_stop(knit_where(state$name, state$current_line %||% 1L),
              sprintf("cannot run code in the folder '%s' (opts_knit's root.dir): %s", folder,
                      conditionMessage(e))))
  on.exit(setwd(old))
  expr
}

# Inline code in lines of text: `r expr` becomes its value, formatted.
inline_code <- function(lines, first_line, state) {
  hits <- grep("`r[ #]", lines)
  for (k in hits) {
    line <- lines[[k]]
    matches <- gregexpr(inline_code_pattern, line, perl = TRUE)[[1L]]
    if (matches[[1L]] == -1L) next
    starts <- attr(matches, "capture.start")[, 1L]
    lengths <- attr(matches, "capture.length")[, 1L]
    values <- vapply(seq_along(starts), function(m) {
      code <- substr(line, starts[[m]], starts[[m]] + lengths[[m]] - 1L)
      where <- knit_where(state$name, first_line + k - 1L)
      value <- tryCatch(in_chunk_folder(state,
                                        withVisible(eval(parse_knitr(code, state), state$env))),
                        error = function(e) e)
      if (inherits(value, "error"))
        knit_stop(where, sprintf("inline code `r %s` failed: %s", trimws(code),
                                 conditionMessage(value)))
      valid_utf8_text(inline_value(value$value), where, "inline code")
    }, "")
    regmatches(line, list(matches)) <- list(values)
    lines[[k]] <- line
  }
  lines
}

parse_knitr <- function(code, state) {
  exprs <- parse(text = code, keep.source = FALSE)
  as.call(c(list(as.name("{")),
            lapply(exprs, rewrite_knitr_calls, state$shim, state$env)))
}

# A value as inline code shows it: numbers with R's usual significant
# digits, vectors joined by commas.
inline_value <- function(x) {
  if (inherits(x, "knit_asis")) return(paste(as.character(x), collapse = "\n"))
  if (!length(x)) return("")
  text <- if (is.double(x) && !inherits(x, c("Date", "POSIXt", "difftime"))) {
    vapply(x, function(v) format(v, digits = getOption("digits")), "")
  } else if (is.factor(x) || inherits(x, c("Date", "POSIXt"))) {
    as.character(format(x))
  } else {
    as.character(x)
  }
  paste(text, collapse = ", ")
}

# The merged options of a chunk: the defaults, then the header's, then the
# `#|` lines'.
chunk_options <- function(p, state) {
  where <- knit_where(state$name, p$line)
  header <- chunk_header_options(p$params, where)
  yaml <- chunk_yaml_options(p$body, where)
  options <- state$defaults
  options$engine <- p$engine
  label <- header$label %||% header$options$label %||% yaml$options$label
  if (is.language(label)) label <- NULL
  set <- c(header$options, yaml$options)
  aliased <- names(set) %in% names(state$aliases)
  if (any(aliased)) names(set)[aliased] <- state$aliases[names(set)[aliased]]
  values <- evaluate_chunk_options(set, state$env, where, label)
  options[names(values)] <- values
  if (is.null(label)) {
    state$unnamed <- state$unnamed + 1L
    label <- sprintf("unnamed-chunk-%d", state$unnamed)
  }
  options$label <- as.character(label)[[1L]]
  options <- run_option_hooks(state, options)
  hooked <- c(names(state$hooks), names(state$option_hooks))
  options <- check_chunk_options(options, where, setdiff(names(set), hooked))
  list(options = options, code = if (yaml$lines) p$body[-seq_len(yaml$lines)] else p$body,
       yaml_lines = yaml$lines)
}

knit_chunk <- function(p, state) {
  where <- knit_where(state$name, p$line)
  o <- chunk_options(p, state)
  options <- o$options
  code <- o$code
  if (!is.null(options$code)) code <- options$code
  if (!is.null(options$ref.label)) {
    refs <- state$labels[as.character(options$ref.label)]
    code <- unlist(lapply(refs, function(b) chunk_yaml_strip(b)), use.names = FALSE)
  }
  if (!length(strip_blank_lines(code)) && is.null(options$child) && is.null(options$code))
    code <- chunk_yaml_strip(state$labels[[options$label]] %||% code)
  code <- chunk_references(code, state, where)
  if (isTRUE(options$strip.white)) code <- strip_blank_lines(code)
  if (isTRUE(options$tidy) && tolower(options$engine) == "r")
    code <- tidy_code(code, options$tidy.opts)
  if (!is.null(options$child)) {
    if (!isTRUE(options$eval) && !is.numeric(options$eval)) return(character())
    return(unlist(lapply(as.character(options$child), knit_child, state, where)))
  }
  state$current <- options
  state$current_line <- p$line
  engine <- tolower(options$engine)
  blocks <- if (engine == "r") {
    in_chunk_folder(state, run_r_chunk(code, options, state, p$line + 1L + o$yaml_lines))
  } else {
    other_engine_chunk(code, options, engine, state)
  }
  if (!isTRUE(options$include)) return(character())
  markdown <- blocks_markdown(blocks, options, state)
  if (!length(markdown)) return(character())
  markdown <- valid_utf8_text(markdown, where, sprintf("chunk '%s'", options$label))
  if (nzchar(p$prefix)) markdown <- paste0(p$prefix, markdown)
  c("", markdown, "")
}

# tidy = TRUE: the code reformatted by formatR (when it is installed, as
# with knitr), then run and shown; code that formatR cannot read stays as
# written.
tidy_code <- function(code, tidy_options) {
  if (!length(code) || !requireNamespace("formatR", quietly = TRUE)) return(code)
  tidied <- tryCatch(do.call(formatR::tidy_source,
                             c(list(text = code, output = FALSE), as.list(tidy_options))),
                     error = function(e) NULL)
  if (is.null(tidied) || !is.character(tidied$text.tidy)) return(code)
  unlist(strsplit(tidied$text.tidy, "\n", fixed = TRUE), use.names = FALSE)
}

chunk_yaml_strip <- function(body) {
  n <- 0L
  while (n < length(body) && grepl("^#\\|", body[[n + 1L]])) n <- n + 1L
  if (n) body[-seq_len(n)] else body
}

strip_blank_lines <- function(code) {
  blank <- !nzchar(trimws(code))
  if (all(blank)) return(character())
  code[min(which(!blank)):max(which(!blank))]
}

# Engines other than R: shown as code of their language, not run, except
# asis (Markdown), css and js (style and script on an HTML page), and the
# engines that show nothing.
other_engine_chunk <- function(code, options, engine, state) {
  language <- switch(engine, rcpp = "cpp", sh = "bash", javascript = , js = "js",
                     verbatim = , embed = options$lang %||% "", engine)
  show <- if (isTRUE(options$echo) && length(code))
    list(list(type = "source", text = code, language = language))
  switch(engine,
    asis = if (!isFALSE(options$eval)) list(list(type = "asis", text = code)),
    comment = NULL,
    css = c(show, if (state$format == "html" && !isFALSE(options$eval))
      list(list(type = "asis", text = c("<style type=\"text/css\">", code, "</style>")))),
    js = , javascript = c(show, if (state$format == "html" && !isFALSE(options$eval))
      list(list(type = "asis", text = c("<script type=\"text/javascript\">", code,
                                         "</script>")))),
    show)
}

# The knit_print method (knit_print.CLASS) of a value's class that the
# document defines, as knitr would dispatch to it. Packages' own methods are
# written for knitr, which calls them with knitr's state: they are left out.
document_knit_print <- function(x, env) {
  for (cls in class(x)) {
    method <- get0(paste0("knit_print.", cls), envir = env, mode = "function")
    if (!is.null(method) && !is.primitive(method) &&
        !isNamespace(topenv(environment(method))))
      return(method)
  }
  NULL
}

# eval = numbers: as in knitr, the other top-level expressions are shown
# commented out ("## " before each of their lines) and so do not run.
comment_unevaluated <- function(code, which) {
  exprs <- tryCatch(parse(text = code, keep.source = TRUE), error = function(e) NULL)
  if (is.null(exprs)) return(code)
  refs <- attr(exprs, "srcref")
  skip <- setdiff(seq_along(exprs), seq_along(exprs)[which])
  for (i in skip) {
    lines <- refs[[i]][[1L]]:refs[[i]][[3L]]
    code[lines] <- paste("##", code[lines])
  }
  code
}

# Runs R code through evaluate and returns the chunk's blocks in order:
# source, output, asis and figure.
run_r_chunk <- function(code, options, state, first_line) {
  language <- "r"
  if (!isTRUE(options$eval) && !is.numeric(options$eval)) {
    return(if (length(code)) list(list(type = "source", text = code, language = language)))
  }
  if (!length(code)) return(list())
  if (is.numeric(options$eval)) code <- comment_unevaluated(code, options$eval)
  where <- knit_where(state$name, first_line)
  if (length(options$R.options)) {
    old <- options(options$R.options)
    on.exit(options(old), add = TRUE)
  }
  width <- options$fig.width
  height <- options$fig.height
  old_device_option <- options(device = function(...) grDevices::pdf(NULL, width = width,
                                                                      height = height))
  on.exit(options(old_device_option), add = TRUE)
  previous <- grDevices::dev.cur()
  grDevices::pdf(NULL, width = width, height = height)
  device <- grDevices::dev.cur()
  grDevices::dev.control(displaylist = "enable")
  on.exit({
    if (device %in% grDevices::dev.list()) grDevices::dev.off(device)
    if (previous > 1L && previous %in% grDevices::dev.list()) grDevices::dev.set(previous)
  }, add = TRUE, after = FALSE)

  before <- run_chunk_hooks(state, options, TRUE)
  source <- structure(code, class = "scrivlet_code", shim = state$shim, env = state$env)
  # Before each expression, the methods that the ones before it defined.
  handler <- evaluate::new_output_handler(source = function(src) register_methods(state),
                                          value = function(x, visible) {
    if (!visible) return(invisible(NULL))
    if (inherits(x, c("knit_asis", "scrivlet_printed"))) return(x)
    # A knit_print method of the document's own prints the value instead.
    method <- document_knit_print(x, state$env)
    if (!is.null(method)) {
      value <- method(x, options = options)
      return(if (inherits(value, "knit_asis")) value else invisible(NULL))
    }
    if (isS4(x)) methods::show(x) else print(x)
    invisible(NULL)
  })
  keep <- function(v) if (is.na(v)) NA else isTRUE(as.logical(v))
  results <- evaluate::evaluate(source, envir = state$env, new_device = FALSE,
                                stop_on_error = if (options$error) 0L else 1L,
                                keep_warning = keep(options$warning),
                                keep_message = keep(options$message),
                                output_handler = handler, filename = state$name)
  after <- run_chunk_hooks(state, options, FALSE)
  c(if (length(before)) list(list(type = "asis", text = before)),
    chunk_blocks(results, options, state, first_line),
    if (length(after)) list(list(type = "asis", text = after)))
}

# evaluate's results as blocks, figures written and errors raised.
chunk_blocks <- function(results, options, state, first_line) {
  comment <- options$comment
  prefix_lines <- function(text) {
    lines <- strsplit(sub("\n$", "", text), "\n", fixed = TRUE)[[1L]]
    if (!length(lines)) lines <- ""
    expand_tabs(if (nzchar(comment)) paste(comment, lines) else lines)
  }
  blocks <- list()
  add <- function(block) blocks[[length(blocks) + 1L]] <<- block
  hooked <- function(block, kind) output_hook_block(block, kind, options, state)
  line <- first_line
  expression <- 0L
  plots <- list()
  for (item in results) {
    if (inherits(item, "source")) {
      src <- sub("\n$", "", item$src)
      blank <- !nzchar(trimws(src))
      if (!blank) expression <- expression + 1L
      here <- line
      line <- line + length(strsplit(item$src, "\n", fixed = TRUE)[[1L]])
      text <- if (nzchar(trimws(src))) strsplit(src, "\n", fixed = TRUE)[[1L]] else ""
      add(list(type = "source", text = text, language = "r",
               expression = if (!blank) expression, line = here))
    } else if (is.character(item) && !inherits(item, "knit_asis")) {
      if (!nzchar(item)) next
      add(if (options$results == "asis") list(type = "asis", text = sub("\n$", "", item)) else
        hooked(list(type = "output", text = prefix_lines(item)), "output"))
    } else if (inherits(item, "knit_image_paths")) {
      add(list(type = "picture", paths = as.character(item)))
    } else if (inherits(item, c("knit_asis", "scrivlet_printed"))) {
      asis <- inherits(item, "knit_asis")
      add(if (asis) list(type = "asis", text = as.character(item)) else
        hooked(list(type = "output", text = prefix_lines(item)), "output"))
    } else if (inherits(item, "recordedplot")) {
      add(list(type = "plot", plot = item))
    } else if (inherits(item, "error")) {
      if (!options$error) {
        at <- if (length(blocks) && !is.null(blocks[[length(blocks)]]$line))
          blocks[[length(blocks)]]$line else first_line
        last_source <- Filter(function(b) b$type == "source", blocks)
        if (length(last_source)) at <- last_source[[length(last_source)]]$line
        knit_stop(knit_where(state$name, at),
                  sprintf("chunk '%s' failed: %s", options$label,
                          condition_text(item, "Error")))
      }
      add(hooked(list(type = "output", text = prefix_lines(condition_text(item, "Error")),
                      condition = TRUE), "error"))
    } else if (inherits(item, "warning")) {
      add(hooked(list(type = "output", text = prefix_lines(condition_text(item, "Warning")),
                      condition = TRUE), "warning"))
    } else if (inherits(item, "message")) {
      add(hooked(list(type = "output", text = prefix_lines(conditionMessage(item)),
                      condition = TRUE), "message"))
    }
  }
  blocks <- keep_plots(blocks, options$fig.keep)
  blocks
}

# Tabs in shown code and printed output go to stops of four columns, counted
# from the start of the line with its comment prefix, as pages made from R
# Markdown show them (their Markdown reader expands tabs so).
expand_tabs <- function(lines) {
  for (k in grep("\t", lines, fixed = TRUE)) {
    rest <- lines[[k]]
    out <- ""
    while ((at <- regexpr("\t", rest, fixed = TRUE)) > 0L) {
      out <- paste0(out, substr(rest, 1L, at - 1L))
      out <- paste0(out, strrep(" ", 4L - nchar(out) %% 4L))
      rest <- substring(rest, at + 1L)
    }
    lines[[k]] <- paste0(out, rest)
  }
  lines
}

# A document's own output hook for printed output, messages, warnings or
# errors gets the text as knitr hands it (lines with their comment prefix)
# and returns Markdown; what comes back from the default hook, which the
# document's hook may call, stays output.
output_hook_block <- function(block, kind, options, state) {
  hook <- state$hooks[[kind]]
  if (!is.function(hook) || identical(hook, default_output_hook)) return(block)
  value <- tryCatch(hook(paste0(paste(block$text, collapse = "\n"), "\n"), options),
                    error = function(e) e)
  if (inherits(value, "error"))
    knit_stop(knit_where(state$name, state$current_line %||% 1L),
              sprintf("the %s hook of chunk '%s' failed: %s", kind, options$label,
                      conditionMessage(value)))
  text <- paste(as.character(value), collapse = "\n")
  if (inherits(value, "scrivlet_hook_text")) {
    block$text <- strsplit(sub("\n$", "", text), "\n", fixed = TRUE)[[1L]]
    if (!length(block$text)) block$text <- ""
    return(block)
  }
  list(type = "asis", text = text)
}

condition_text <- function(condition, kind) {
  # rlang's errors as the console shows them: the call in a header line, the
  # message as its bullets below.
  if (kind == "Error" && inherits(condition, "rlang_error") &&
      requireNamespace("rlang", quietly = TRUE)) {
    text <- tryCatch(rlang::cnd_message(condition, prefix = TRUE), error = function(e) NULL)
    if (is_string(text)) return(sub("\n$", "", text))
  }
  call <- conditionCall(condition)
  message <- conditionMessage(condition)
  # A condition raised by the chunk's own top-level code names no call, as
  # at the console: the call is the evaluator's own eval().
  call_text <- if (!is.null(call) && !inherits(condition, "rlang_error")) {
    text <- paste(deparse(call, nlines = 1L), collapse = "")
    if (!grepl(paste0("^(eval\\(expr, envir(, enclos)?\\)$|withVisible\\(|",
                      "withCallingHandlers\\(|eval_with_user_handlers\\()"), text))
      paste0(" in ", text)
  }
  # As at the console: a message too long for the line goes below the call.
  head <- paste0(kind, call_text, ":")
  message <- sub("\n$", "", message)
  wide <- nchar(head, "width") + nchar(sub("\n.*$", "", message), "width") + 1L >
    getOption("width", 80L)
  paste0(head, if (!is.null(call_text) && wide) "\n" else " ", message)
}

# fig.keep: "high" keeps a plot only when the next one does not merely add to
# it (low-level additions such as lines() update the last figure) or repeat it.
keep_plots <- function(blocks, keep) {
  at <- which(vapply(blocks, function(b) b$type == "plot", logical(1)))
  if (!length(at)) return(blocks)
  drop <- switch(keep,
    none = at,
    first = at[-1L],
    last = at[-length(at)],
    all = integer(),
    high = at[vapply(seq_along(at), function(k)
      k < length(at) && low_level_change(blocks[[at[[k]]]]$plot, blocks[[at[[k + 1L]]]]$plot),
      logical(1))])
  if (length(drop)) blocks[-drop] else blocks
}

low_level_change <- function(p1, p2) {
  d1 <- p1[[1L]]
  d2 <- p2[[1L]]
  n <- length(d1)
  if (!n || length(d2) < n) return(FALSE)
  for (i in seq_len(n)) if (!identical(d1[[i]], d2[[i]])) return(FALSE)
  TRUE
}

# The blocks as Markdown: source and output fenced (one block with
# collapse), asis text as it is, plots as figures.
blocks_markdown <- function(blocks, options, state) {
  echo <- options$echo
  if (is.numeric(echo)) {
    n <- max(c(0L, unlist(lapply(blocks, function(b) b$expression))))
    shown <- seq_len(n)[echo]
    blocks <- Filter(function(b) b$type != "source" || is.null(b$expression) ||
                       b$expression %in% shown, blocks)
  } else if (!isTRUE(echo)) {
    blocks <- Filter(function(b) b$type != "source", blocks)
  }
  if (options$results == "hide")
    blocks <- Filter(function(b) !(b$type %in% c("output", "asis")) || isTRUE(b$condition),
                     blocks)
  is_plot <- vapply(blocks, function(b) b$type %in% c("plot", "picture"), logical(1))
  if (options$fig.show == "hide") {
    blocks <- blocks[!is_plot]
  } else if (options$fig.show %in% c("hold", "animate")) {
    blocks <- c(blocks[!is_plot], blocks[is_plot])
  }
  if (options$results == "hold") {
    is_text <- vapply(blocks, function(b) b$type %in% c("output", "asis"), logical(1))
    is_plot <- vapply(blocks, function(b) b$type %in% c("plot", "picture"), logical(1))
    blocks <- c(blocks[!is_text & !is_plot], blocks[is_text], blocks[is_plot])
  }
  # Figures are numbered in the chunk.
  figure <- 0L
  plots <- sum(vapply(blocks, function(b) b$type == "plot", logical(1)))
  out <- character()
  kind <- ""
  run <- character()
  run_language <- ""
  flush <- function() {
    # Blank lines between expressions stay; at a block's ends they go.
    if (length(run) && kind == "source") run <<- strip_blank_lines(run)
    if (length(run))
      out <<- c(out, fenced(run, if (kind == "source") run_language else ""), "")
    run <<- character()
    kind <<- ""
  }
  for (b in blocks) {
    type <- b$type
    if (type == "source") b$text <- expand_tabs(b$text)
    if (type == "source" && options$prompt) b$text <- prompted(b$text)
    if (type %in% c("source", "output")) {
      group <- if (options$collapse) "source" else type
      if (type == "source" && group == kind && run_language != b$language) flush()
      if (group != kind) flush()
      if (!length(run)) run_language <- if (type == "source") b$language else "r"
      kind <- group
      run <- c(run, b$text)
      next
    }
    flush()
    if (type == "asis") {
      out <- c(out, "", b$text, "")
    } else if (type == "plot") {
      figure <- figure + 1L
      out <- c(out, figure_markdown(write_plot(b$plot, options, state, figure), options,
                                    state, figure, plots), "")
    } else if (type == "picture") {
      for (path in b$paths) {
        figure <- figure + 1L
        picture <- list(url = path, file = path, picture = TRUE)
        out <- c(out, figure_markdown(picture, options, state, figure, length(b$paths)), "")
      }
    }
  }
  flush()
  while (length(out) && !nzchar(out[[length(out)]])) out <- out[-length(out)]
  out
}

prompted <- function(lines) {
  if (!length(lines)) return(lines)
  c(paste0("> ", lines[[1L]]), if (length(lines) > 1L) paste0("+ ", lines[-1L]))
}

# A fenced code block whose fence is longer than any run of backticks in it.
fenced <- function(lines, language = "") {
  runs <- gregexpr("`+", lines)
  longest <- max(c(0L, unlist(lapply(runs, function(r) attr(r, "match.length")))))
  fence <- strrep("`", max(3L, longest + 1L))
  c(paste0(fence, language), lines, fence)
}

# Draws a recorded plot into a file of the scratch folder: its address in the
# output and the file. The figure goes under the figure folder, or where the
# chunk's fig.path (a prefix relative to the output's folder) says; the
# files' names are kept in state$figures, named by their address.
write_plot <- function(plot, options, state, number) {
  extension <- switch(options$dev, png = "png", svg = "svg", jpeg = "jpg", pdf = "pdf")
  base <- paste0(safe_file_label(options$label), "-", number, ".", extension)
  url <- if (is.null(options$fig.path)) paste0(state$figure_url, base) else
    paste0(options$fig.path, base)
  if (!dir.exists(state$figure_dir)) dir.create(state$figure_dir, recursive = TRUE)
  file <- file.path(state$figure_dir, sprintf("%d-%s", length(state$figures) + 1L, base))
  width <- options$fig.width
  height <- options$fig.height
  dpi <- options$dpi[[1L]]
  opened <- tryCatch({
    switch(options$dev,
      png = grDevices::png(file, width = width, height = height, units = "in", res = dpi),
      svg = grDevices::svg(file, width = width, height = height),
      jpeg = grDevices::jpeg(file, width = width, height = height, units = "in", res = dpi,
                             quality = 90),
      pdf = grDevices::pdf(file, width = width, height = height))
    TRUE
  }, error = function(e) e, warning = function(w) w)
  if (!isTRUE(opened))
    knit_stop(knit_where(state$name, state$current_line %||% 1L),
              sprintf("the %s device could not open a figure of chunk '%s': %s", options$dev,
                      options$label, conditionMessage(opened)))
  device <- grDevices::dev.cur()
  drawn <- tryCatch({
    suppressWarnings(grDevices::replayPlot(plot))
    TRUE
  }, error = function(e) e)
  grDevices::dev.off(device)
  if (!isTRUE(drawn))
    knit_stop(knit_where(state$name, state$current_line %||% 1L),
              sprintf("figure %d of chunk '%s' could not be drawn: %s", number, options$label,
                      conditionMessage(drawn)))
  state$figures <- c(state$figures, structure(file, names = url))
  list(url = url, file = file)
}

safe_file_label <- function(label) gsub("[^A-Za-z0-9_.-]+", "-", label)

# A figure in the output's format. A captioned one is a Markdown figure,
# which the renderer numbers: its id is the chunk's label as bookdown writes
# it (fig:label) or as Quarto does (a label fig-x is the id fig-x), with -1,
# -2, ... after it when the chunk makes several figures, as knitr names them.
# One without a caption is an HTML <img> (or a Markdown image).
figure_markdown <- function(figure, options, state, number, count) {
  caption <- options$fig.cap
  if (length(caption) > 1L) caption <- caption[[min(number, length(caption))]]
  if (length(caption) && is.na(caption)) caption <- NULL
  alt <- options$fig.alt
  if (length(alt) > 1L) alt <- alt[[min(number, length(alt))]]
  width <- options$out.width
  if (length(width) > 1L) width <- width[[min(number, length(width))]]
  src <- figure$url
  if (state$format == "html" && state$self_contained) src <- data_uri(figure$file, src)
  if (!is.null(caption) && nzchar(caption))
    return(captioned_figure(caption, alt, width, src, figure, options, state, number, count))
  alt <- alt %||% ""
  if (state$format == "html") {
    size <- if (!is.null(width)) {
      if (is.numeric(width)) sprintf(" width=\"%s\"", format(width)) else
        if (grepl("^[0-9.]+(px)?$", width)) sprintf(" width=\"%s\"", sub("px$", "", width)) else
          sprintf(" style=\"width: %s\"", escape_html(width))
    } else if (isTRUE(figure$picture)) "" else
      sprintf(" width=\"%d\"", as.integer(round(options$fig.width * 96)))
    align <- switch(options$fig.align, center = , centre = "text-align: center",
                    left = "text-align: left", right = "text-align: right", "")
    img <- sprintf("<img src=\"%s\" alt=\"%s\"%s />", escape_html(src), escape_html(alt), size)
    if (nzchar(align)) return(sprintf("<p style=\"%s\">%s</p>", align, img))
    return(sprintf("<p>%s</p>", img))
  }
  sprintf("![%s](%s)", markdown_text(alt), markdown_url(figure$url))
}

captioned_figure <- function(caption, alt, width, src, figure, options, state, number, count) {
  label <- options$label
  id <- if (grepl("^[A-Za-z0-9_.:-]+$", label) && !grepl("^unnamed-chunk-", label)) {
    base <- if (startsWith(label, "fig-")) label else paste0("fig:", label)
    if (count > 1L) paste0(base, "-", number) else base
  }
  if (!is.null(width)) {
    width <- if (is.numeric(width)) format(width) else sub("px$", "", width)
  } else if (state$format == "html" && !isTRUE(figure$picture)) {
    width <- as.character(as.integer(round(options$fig.width * 96)))
  }
  quoted <- function(value) {
    value <- gsub("[\r\n]+", " ", value)
    if (!grepl("\"", value, fixed = TRUE)) return(paste0("\"", value, "\""))
    paste0("'", gsub("'", "\u2019", value, fixed = TRUE), "'")
  }
  attrs <- c(if (!is.null(id)) paste0("#", id),
             if (!is.null(width)) paste0("width=", quoted(width)),
             if (!is.null(alt)) paste0("alt=", quoted(alt)))
  sprintf("![%s](%s)%s", balanced_brackets(gsub("\\s*[\r\n]+\\s*", " ", caption)),
          markdown_url(src), if (length(attrs)) paste0("{", paste(attrs, collapse = " "), "}") else "")
}

# A caption whose brackets do not pair would end the image's description
# early: its brackets are escaped then.
balanced_brackets <- function(text) {
  chars <- strsplit(gsub("\\\\.", "", text), "")[[1L]]
  depth <- cumsum((chars == "[") - (chars == "]"))
  if (!length(depth) || (all(depth >= 0L) && depth[[length(depth)]] == 0L)) return(text)
  gsub("(?<!\\\\)([][])", "\\\\\\1", text, perl = TRUE)
}

data_uri <- function(path, fallback) {
  if (is.null(path) || !file.exists(path) || dir.exists(path)) return(fallback)
  type <- switch(tolower(tools::file_ext(path)), png = "image/png", jpg = , jpeg = "image/jpeg",
                 svg = "image/svg+xml", gif = "image/gif", webp = "image/webp",
                 pdf = "application/pdf",
                 return(fallback))
  paste0("data:", type, ";base64,", base64(readBin(path, "raw", file.size(path))))
}

inline_html <- function(text) {
  html <- render_markdown(text, smart = TRUE, extensions = c(default_extensions, "math"))
  gsub("^<p>|</p>\n?$", "", html)
}

inline_latex <- function(text) {
  latex <- render_markdown(text, format = "latex", smart = TRUE)
  sub("\n+$", "", latex)
}

markdown_text <- function(text) gsub("([][\\\\`*_])", "\\\\\\1", text)
markdown_url <- function(url) if (grepl("[ ()<>]", url)) paste0("<", url, ">") else url

# S3 methods that a document defines (format.myclass) are found by dispatch
# from package code only when registered, since the document's environment
# is not the global one: they are registered while the document runs and the
# tables are restored afterwards.
register_methods <- function(state) {
  # Dispatch finds the global environment's methods by itself.
  if (isTRUE(state$global)) return(invisible())
  env <- state$env
  names <- ls(env, all.names = TRUE)
  names <- names[grepl(".", names, fixed = TRUE)]
  for (name in names) {
    f <- get(name, envir = env)
    if (!is.function(f) || identical(state$seen[[name]], f)) next
    state$seen[[name]] <- f
    parts <- strsplit(name, ".", fixed = TRUE)[[1L]]
    # Every prefix that names a generic: vec_arith.my_class.MISSING is a
    # method of vctrs' vec_arith and of a generic vec_arith.my_class that the
    # document may define.
    for (k in seq_len(length(parts) - 1L)) {
      table <- s3_table(paste(parts[seq_len(k)], collapse = "."), env, state)
      if (is.null(table)) next
      entry <- list(table = table, key = name,
                    old = if (exists(name, envir = table, inherits = FALSE))
                      list(get(name, envir = table)))
      id <- paste(name, format(table))
      if (is.null(state$methods[[id]])) state$methods[[id]] <- entry
      assign(name, f, envir = table)
    }
  }
}

unregister_methods <- function(state) {
  for (entry in rev(state$methods)) {
    key <- entry$key
    if (length(entry$old)) assign(key, entry$old[[1L]], envir = entry$table)
    else if (exists(key, envir = entry$table, inherits = FALSE)) rm(list = key, envir = entry$table)
  }
  state$methods <- list()
  if (isTRUE(state$global_table) &&
      exists(".__S3MethodsTable__.", envir = globalenv(), inherits = FALSE)) {
    table <- get(".__S3MethodsTable__.", envir = globalenv())
    if (!length(ls(table, all.names = TRUE))) rm(".__S3MethodsTable__.", envir = globalenv())
  }
}

# The S3 methods table of the generic of that name, when it is one. R looks
# for the methods of a generic defined in the document (whose top
# environment is the global one) in a table of the global environment, made
# for the run when there is none.
s3_table <- function(generic, env, state) {
  if (!nzchar(generic)) return(NULL)
  f <- get0(generic, envir = env, mode = "function")
  if (is.null(f)) return(NULL)
  internal <- generic %in% internal_generics()
  if (!internal && !(is.function(f) && !is.primitive(f) &&
                     "UseMethod" %in% all.names(body(f))))
    return(NULL)
  home <- if (is.primitive(f)) baseenv() else topenv(environment(f))
  if (identical(home, baseenv())) home <- .BaseNamespaceEnv
  if (identical(home, globalenv())) {
    # The run's own table in the global environment, which unregister_methods
    # takes away again when the run leaves it empty.
    if (!exists(".__S3MethodsTable__.", envir = home, inherits = FALSE)) {
      assign(".__S3MethodsTable__.", new.env(hash = TRUE, parent = baseenv()), envir = home)
      state$global_table <- TRUE
    }
    return(get(".__S3MethodsTable__.", envir = home))
  }
  if (!isNamespace(home) && !identical(home, .BaseNamespaceEnv)) return(NULL)
  get0(".__S3MethodsTable__.", envir = home, inherits = FALSE)
}

internal_generics <- local({
  known <- NULL
  function() {
    if (is.null(known))
      known <<- c(get(".get_internal_S3_generics", envir = asNamespace("tools"))(),
                  names(.knownS3Generics))
    known
  }
})

# The source of an R Markdown document for rendering without running it:
# `#|` option lines leave the chunks, and a chunk header that holds a
# backtick (which no fenced block's info string may hold) keeps only its
# engine and label. NULL when the document has neither, or when its chunks
# cannot be told apart.
rmarkdown_source <- function(text, name) {
  if (!grepl("#|", text, fixed = TRUE) && !grepl("```\\s*\\{[^\n]*`", text)) return(NULL)
  lines <- strsplit(text, "\r\n|\r|\n", perl = TRUE)[[1L]]
  pieces <- tryCatch(split_document(lines, name), error = function(e) NULL)
  if (is.null(pieces)) return(NULL)
  drop <- integer()
  changed <- FALSE
  for (p in pieces) {
    if (p$type != "chunk") next
    if (grepl("`", p$params, fixed = TRUE)) {
      label <- tryCatch(chunk_header_options(p$params, knit_where(name, p$line))$label,
                        error = function(e) NULL)
      fence <- sub("^[\t >]*(`+).*$", "\\1", lines[[p$line]])
      lines[[p$line]] <- paste0(p$prefix, fence, "{", p$engine,
                                if (!is.null(label)) paste0(" ", label), "}")
      changed <- TRUE
    }
    n <- 0L
    while (n < length(p$body) && grepl("^#\\|", p$body[[n + 1L]])) n <- n + 1L
    if (n) drop <- c(drop, p$line + seq_len(n))
  }
  if (!changed && !length(drop)) return(NULL)
  if (length(drop)) lines <- lines[-drop]
  out <- paste(lines, collapse = "\n")
  if (grepl("\n$", text)) out <- paste0(out, "\n")
  out
}

# Lines `<<label>>` in a chunk stand for the code of the chunk of that label.
chunk_references <- function(code, state, where, depth = 0L) {
  at <- grep("^\\s*<<[^>]+>>\\s*$", code)
  if (!length(at)) return(code)
  if (depth > 20L) knit_stop(where, "the <<label>> references of chunks form a loop.")
  pieces <- as.list(code)
  for (k in at) {
    label <- sub("^\\s*<<([^>]+)>>\\s*$", "\\1", code[[k]])
    body <- state$labels[[label]]
    if (is.null(body))
      knit_stop(where, sprintf("no chunk has the label '%s' of <<%s>>.", label, label))
    pieces[[k]] <- chunk_references(chunk_yaml_strip(body), state, where, depth + 1L)
  }
  unlist(pieces, use.names = FALSE)
}

# Text that code wrote which is not valid UTF-8: each byte that is not
# becomes U+FFFD, with a warning that names the document and the line.
valid_utf8_text <- function(text, where, what) {
  bad <- !validUTF8(text)
  if (!any(bad)) return(text)
  knit_warning(where, sprintf(paste("%s wrote text that is not valid UTF-8; each byte that is",
                                    "not is shown as U+FFFD."), what))
  text[bad] <- iconv(text[bad], "UTF-8", "UTF-8", sub = "\ufffd")
  Encoding(text[bad]) <- "UTF-8"
  text
}
