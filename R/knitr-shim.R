# The knitr functions that documents call most, for the documents scrivlet
# runs: knitr itself is never loaded. Calls written `knitr::name` (or
# `knitr:::name`) in a chunk are rewritten to these before evaluation, and
# `library(knitr)` makes them visible by their bare names.

knitr_shim <- function(state) {
  options_object <- function(get_values, set_values, initial = list()) {
    list(
      set = function(...) {
        values <- list(...)
        if (length(values) == 1L && is.null(names(values)) && is.list(values[[1L]]))
          values <- values[[1L]]
        old <- get_values()
        new <- old
        names(values) <- vapply(names(values), chunk_option_name, "")
        new[names(values)] <- values
        set_values(new)
        invisible(old[names(values)])
      },
      get = function(name, default = FALSE, drop = TRUE) {
        values <- get_values()
        if (missing(name)) return(values)
        if (length(name) == 1L && drop) return(values[[chunk_option_name(name)]])
        values[vapply(name, chunk_option_name, "")]
      },
      merge = function(values) utils::modifyList(get_values(), as.list(values)),
      restore = function(target = NULL) set_values(initial),
      append = function(...) {
        values <- list(...)
        old <- get_values()
        for (name in names(values)) old[[name]] <- c(old[[name]], values[[name]])
        set_values(old)
      },
      delete = function(keys) {
        old <- get_values()
        old[keys] <- NULL
        set_values(old)
      }
    )
  }
  html <- function() state$format == "html"
  latex <- function() state$format == "latex"
  list(
    opts_chunk = options_object(function() state$defaults,
                                function(v) state$defaults <- v, state$initial_defaults),
    opts_knit = options_object(function() state$knit_options,
                               function(v) state$knit_options <- v),
    opts_current = options_object(function() state$current,
                                  function(v) state$current <- v),
    # Chunk hooks (a function run before and after each chunk whose option of
    # the hook's name is set) run; so do the output hooks of printed output,
    # messages, warnings, errors and the whole document. The default hook,
    # which documents wrap, passes its text on; other output hooks are kept
    # without effect.
    knit_hooks = options_object(function() {
      hooks <- state$hooks
      for (name in setdiff(output_hook_names, names(hooks))) hooks[[name]] <- default_output_hook
      hooks
    }, function(v) state$hooks <- v),
    opts_hooks = options_object(function() state$option_hooks,
                                function(v) state$option_hooks <- v),
    set_alias = function(...) {
      aliases <- c(...)
      state$aliases[names(aliases)] <- as.character(aliases)
      invisible(state$aliases)
    },
    # As knitr, a captioned table takes the chunk's label.
    kable = function(x, ..., label = NULL)
      knitr_kable(x, ..., label = label %||% state$current$label),
    include_graphics = function(path, auto_pdf = FALSE, dpi = NULL, rel_path = TRUE,
                                error = getOption("knitr.graphics.error", TRUE)) {
      if (!is.character(path))
        stop("knitr::include_graphics() takes the file names of pictures.", call. = FALSE)
      local <- !grepl("^[a-zA-Z][a-zA-Z0-9+.-]*:", path)
      missing <- local & !file.exists(path)
      if (isTRUE(error) && any(missing))
        stop(sprintf("knitr::include_graphics(): cannot find the file(s) %s.",
                     paste0('"', path[missing], '"', collapse = ", ")), call. = FALSE)
      structure(path, class = c("knit_image_paths", "knit_asis"))
    },
    asis_output = function(x, meta = NULL, cacheable = NA)
      structure(paste(as.character(x), collapse = "\n"), class = "knit_asis"),
    raw_html = function(x, meta = NULL, cacheable = NA)
      structure(paste0("```{=html}\n", paste(x, collapse = "\n"), "\n```"), class = "knit_asis"),
    is_html_output = function(fmt = NULL, excludes = NULL) html(),
    is_latex_output = function() latex(),
    pandoc_to = function(fmt) {
      to <- if (html()) "html" else if (latex()) "latex" else state$format
      if (missing(fmt)) to else to %in% fmt
    },
    current_input = function(dir = FALSE) if (dir) state$input else basename(state$input),
    knit_print = function(x, ...) {
      if (inherits(x, "knit_asis")) return(x)
      structure(paste(utils::capture.output(if (isS4(x)) methods::show(x) else print(x)),
                      collapse = "\n"), class = "scrivlet_printed")
    },
    normal_print = function(x, ...) if (isS4(x)) methods::show(x) else print(x),
    # Hooks that shrink figure files with an external program: the figures
    # stay as they were written.
    hook_pngquant = function(before, options, envir) invisible(NULL),
    hook_optipng = function(before, options, envir) invisible(NULL),
    knit_exit = function(append, fully = TRUE) {
      state$exit <- TRUE
      invisible()
    }
  )
}

knitr_functions <- c("opts_chunk", "opts_knit", "opts_current", "knit_hooks", "opts_hooks",
                     "set_alias", "kable", "include_graphics",
                     "asis_output", "raw_html", "is_html_output", "is_latex_output",
                     "pandoc_to", "current_input", "knit_print", "normal_print", "hook_pngquant",
                     "hook_optipng", "knit_exit")

other_knitr_names <- c("opts_template", "knit", "purl", "spin",
                       "knit_child", "read_chunk",
                       "hook_plot_md", "hook_plot_html", "combine_words", "write_bib",
                       "knit_meta", "knit_engines", "knit_global", "fig_path", "fig_chunk",
                       "render_html", "render_latex", "imgur_upload",
                       "image_uri", "all_labels", "load_cache", "dep_prev", "dep_auto")

# The knitr object of a name, or an error that names the function.
knitr_object <- function(name, shim) {
  if (name %in% names(shim)) return(shim[[name]])
  stop(sprintf(paste("knitr::%s() is not available: scrivlet runs this document without",
                     "knitr, and of knitr's functions it provides %s."), name,
               paste0("knitr::", knitr_functions, collapse = ", ")), call. = FALSE)
}

# The expression with each `knitr::name` replaced by the shim's object and
# `library(knitr)` / `require(knitr)` by a call that binds the names.
rewrite_knitr_calls <- function(expr, shim, env) {
  walk <- function(e) {
    if (!is.call(e)) return(e)
    head <- e[[1L]]
    if ((identical(head, quote(`::`)) || identical(head, quote(`:::`))) &&
        length(e) == 3L && identical(as.character(e[[2L]]), "knitr")) {
      name <- as.character(e[[3L]])
      return(as.call(list(knitr_object, name, shim)))
    }
    if (is.symbol(head) && as.character(head) %in% c("library", "require", "requireNamespace") &&
        length(e) >= 2L && identical(as.character(e[[2L]]), "knitr")) {
      attach <- function() {
        for (name in names(shim)) assign(name, shim[[name]], envir = env)
        # knitr's other functions, by their bare names: an error naming them.
        for (name in setdiff(other_knitr_names, ls(env, all.names = TRUE)))
          makeActiveBinding(name, local({
            n <- name
            function(value) knitr_object(n, shim)
          }), env)
        invisible(TRUE)
      }
      return(as.call(list(attach)))
    }
    for (i in seq_along(e)) if (!is.null(e[[i]]) && !missing_arg(e[[i]])) e[[i]] <- walk(e[[i]])
    e
  }
  walk(expr)
}

missing_arg <- function(x) identical(x, quote(expr = ))

# Code of a chunk: evaluate's parser reads it, then the knitr calls are
# rewritten; the source shown stays as written.
parse_all.scrivlet_code <- function(x, filename = NULL, allow_error = FALSE) {
  shim <- attr(x, "shim")
  env <- attr(x, "env")
  parsed <- evaluate::parse_all(as.character(unclass(x)), filename, allow_error)
  for (i in seq_along(parsed$expr)) {
    e <- parsed$expr[[i]]
    if (is.expression(e)) {
      for (j in seq_along(e)) e[[j]] <- rewrite_knitr_calls(e[[j]], shim, env)
      parsed$expr[[i]] <- e
    }
  }
  parsed
}

# knitr::kable() for Markdown: a pipe table.
knitr_kable <- function(x, format, digits = getOption("digits"), row.names = NA,
                        col.names = NA, align, caption = NULL, label = NULL,
                        format.args = list(), escape = TRUE, ...) {
  if (!missing(format) && !is.null(format) && !format %in% c("pipe", "markdown", "html", "simple"))
    stop(sprintf("knitr::kable(): scrivlet writes \"pipe\" tables, not \"%s\".", format),
         call. = FALSE)
  if (!is.matrix(x) && !is.data.frame(x)) x <- as.data.frame(x)
  if (is.data.frame(x) || is.matrix(x)) {
    rn <- rownames(x)
    keep_rows <- if (is.na(row.names)) {
      !is.null(rn) && !identical(rn, as.character(seq_len(nrow(x))))
    } else isTRUE(row.names)
    cells <- lapply(seq_len(ncol(x)), function(j) {
      column <- if (is.data.frame(x)) x[[j]] else x[, j]
      format_cells(column, digits, format.args)
    })
    numeric <- vapply(seq_len(ncol(x)), function(j) {
      column <- if (is.data.frame(x)) x[[j]] else x[, j]
      is.numeric(column)
    }, logical(1))
    header <- colnames(x) %||% rep("", ncol(x))
    if (!identical(col.names, NA)) header <- as.character(col.names)
    if (keep_rows) {
      cells <- c(list(rn %||% rep("", nrow(x))), cells)
      numeric <- c(FALSE, numeric)
      header <- c("", header)
    }
  }
  alignment <- if (!missing(align)) {
    a <- strsplit(paste(align, collapse = ""), "")[[1L]]
    rep_len(a, length(cells))
  } else ifelse(numeric, "r", "l")
  rule <- vapply(alignment, function(a)
    switch(a, l = ":---", r = "---:", c = ":---:", "---"), "")
  escape_cell <- function(v) gsub("|", "\\|", gsub("\n", " ", v, fixed = TRUE), fixed = TRUE)
  row <- function(values) paste0("| ", paste(values, collapse = " | "), " |")
  rows <- if (length(cells) && nrow(x))
    do.call(paste, c(lapply(cells, escape_cell), sep = " | ")) else character()
  lines <- c(row(escape_cell(header)), paste0("|", paste(rule, collapse = "|"), "|"),
             if (length(rows)) paste0("| ", rows, " |"))
  if (!is.null(caption)) lines <- c(table_caption(caption, label), "", lines)
  structure(paste(lines, collapse = "\n"), class = c("knitr_kable", "knit_asis"))
}

# A table caption with its label: tab:label as bookdown writes it, or an id
# tbl-x for a label tbl-x, as Quarto does; none for an unnamed chunk's.
table_caption <- function(caption, label) {
  caption <- gsub("\\s*[\r\n]+\\s*", " ", paste(caption, collapse = " "))
  if (is.null(label) || !is_string(label) || !grepl("^[A-Za-z0-9_.:-]+$", label) ||
      grepl("^unnamed-chunk-", label) || grepl("^\\(\\\\#tab:", caption))
    return(paste("Table:", caption))
  if (startsWith(label, "tbl-")) return(sprintf("Table: %s {#%s}", caption, label))
  sprintf("Table: (\\#tab:%s) %s", label, caption)
}

format_cells <- function(column, digits, format.args) {
  if (is.numeric(column) && !is.null(digits) && !is.na(digits[[1L]]))
    column <- round(column, digits[[1L]])
  text <- if (is.numeric(column))
    do.call(format, c(list(column, trim = TRUE), format.args)) else
      if (is.factor(column) || is.character(column)) as.character(column) else
        format(column, trim = TRUE)
  text[is.na(column)] <- "NA"
  as.character(text)
}

# knitr's output hooks, which format the page (output_hook_block runs those
# of output, messages, warnings and errors, knit_text the document's).
output_hook_names <- c("source", "output", "warning", "message", "error", "plot", "inline",
                       "chunk", "document", "text", "evaluate", "evaluate.inline")

default_output_hook <- function(x, options) structure(x, class = "scrivlet_hook_text")

# Runs the chunk hooks whose options the chunk sets; what they return is
# Markdown.
run_chunk_hooks <- function(state, options, before) {
  out <- character()
  for (name in setdiff(names(state$hooks), output_hook_names)) {
    hook <- state$hooks[[name]]
    if (!is.function(hook) || is.null(options[[name]]) || isFALSE(options[[name]])) next
    arguments <- list(before = before, options = options, envir = state$env, name = name)
    if (!"..." %in% names(formals(hook)))
      arguments <- arguments[intersect(names(arguments), names(formals(hook)))]
    value <- tryCatch(do.call(hook, arguments), error = function(e) e)
    if (inherits(value, "error"))
      knit_stop(knit_where(state$name, state$current_line %||% 1L),
                sprintf("the chunk hook '%s' of chunk '%s' failed: %s", name, options$label,
                        conditionMessage(value)))
    if (is.character(value)) out <- c(out, value)
  }
  out
}

# Option hooks change a chunk's options when the option of their name is set.
run_option_hooks <- function(state, options) {
  for (name in names(state$option_hooks)) {
    hook <- state$option_hooks[[name]]
    if (is.function(hook) && !is.null(options[[name]])) {
      changed <- hook(options)
      if (is.list(changed)) options <- changed
    }
  }
  options
}
