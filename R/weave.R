weave_markdown <- function(input, output = NULL, format = "html", envir = globalenv(),
                           encoding = "UTF-8") {
  check_knit_input(input)
  if (!is.null(output) && (!is_string(output) || !nzchar(output)))
    stop("'output' must be a single file name or NULL.", call. = FALSE)
  format <- names(output_formats)[[output_format_code(format)]]
  check_envir(envir)
  text <- read_markdown(input, encoding)
  if (is.null(output)) {
    folder <- tempfile("scrivlet-figures-")
    woven <- knit_text(text, input, format, envir, folder, paste0(folder, "/"))
    for (k in seq_along(woven$figures)) {
      url <- names(woven$figures)[[k]]
      to <- if (grepl("^/", url)) url else file.path(folder, url)
      dir.create(dirname(to), recursive = TRUE, showWarnings = FALSE)
      file.rename(woven$figures[[k]], to)
    }
    return(woven$markdown)
  }
  target <- writable_target(output)
  if (same_file(input, target))
    stop(sprintf("'output' names the same file as 'input' ('%s'); give another output file.",
                 output), call. = FALSE)
  knitted <- knit_with_figures(text, input, target, output, format, envir, FALSE,
                               function(woven) woven$markdown)
  invisible(knitted)
}

tangle_code <- function(input, output = NULL, encoding = "UTF-8") {
  check_knit_input(input)
  if (!is.null(output) && (!is_string(output) || !nzchar(output)))
    stop("'output' must be a single file name or NULL.", call. = FALSE)
  lines <- strsplit(read_markdown(input, encoding), "\r\n|\r|\n", perl = TRUE)[[1L]]
  name <- basename(input)
  out <- character()
  for (p in split_document(lines, name)) {
    if (p$type != "chunk" || tolower(p$engine) != "r") next
    where <- knit_where(name, p$line)
    header <- tryCatch(chunk_header_options(p$params, where),
                       error = function(e) list(label = NULL, options = list()))
    yaml <- tryCatch(chunk_yaml_options(p$body, where),
                     error = function(e) list(options = list(), lines = 0L))
    set <- c(header$options, yaml$options)
    # Only options written as constants count: tangling runs no code.
    constant <- function(name, default) {
      v <- set[[name]]
      if (is.logical(v) && length(v) == 1L && !is.na(v)) v else default
    }
    if (!constant("purl", TRUE)) next
    code <- chunk_yaml_strip(p$body)
    if (!constant("eval", TRUE)) code <- ifelse(nzchar(code), paste("#", code), code)
    else code <- knitr_calls_commented(code)
    params <- trimws(sub("^[[:space:],]*", "", p$params))
    out <- c(out, sprintf("## ----%s%s", params,
                          strrep("-", max(4L, 60L - nchar(params, "width")))), code, "")
  }
  text <- paste(c(out, if (!length(out)) character()), collapse = "\n")
  if (length(out)) text <- paste0(text, "\n")
  if (is.null(output)) return(text)
  target <- writable_target(output)
  if (same_file(input, target))
    stop(sprintf("'output' names the same file as 'input' ('%s'); give another output file.",
                 output), call. = FALSE)
  write_whole(text, target)
  invisible(output)
}

check_knit_input <- function(input) {
  if (!is_string(input) || !nzchar(input))
    stop("'input' must be a single file name.", call. = FALSE)
  if (dir.exists(input))
    stop(sprintf("'%s' is a folder, not an R Markdown file.", input), call. = FALSE)
  if (!file.exists(input))
    stop(sprintf("File '%s' does not exist.", input), call. = FALSE)
}

check_envir <- function(envir) {
  if (!is.environment(envir))
    stop("'envir' must be an environment, such as globalenv().", call. = FALSE)
}

# The figure folder of an output: NAME_files/figure-FORMAT beside it.
figure_folder <- function(target, output, format) {
  name <- sub("(.)\\.[^.]*$", "\\1", basename(output))
  files <- paste0(name, "_files")
  sub_folder <- paste0("figure-", switch(format, html = "html", latex = "latex", "markdown"))
  list(path = file.path(dirname(target), files, sub_folder),
       url = paste0(files, "/", sub_folder, "/"), top = file.path(dirname(target), files))
}

# Knits `text` with its figures written to a scratch folder beside the
# output; `finish` turns the woven result into the output's text. Only when
# that has succeeded do the figures move into the figure folder and the
# output replace the old one; on an error or an interrupt the scratch folder
# goes and the old output and figures stay.
knit_with_figures <- function(text, input, target, output, format, envir, self_contained,
                              finish) {
  folder <- figure_folder(target, output, format)
  for (path in c(folder$top, folder$path))
    if (file.exists(path) && !dir.exists(path))
      stop(sprintf(paste("%s:1: cannot write the figures of '%s' into '%s':",
                         "'%s' is a file, not a folder."),
                   basename(input), basename(input), folder$path, path), call. = FALSE)
  scratch <- tempfile(paste0(".", basename(output), "-figures-"), tmpdir = dirname(target))
  on.exit(unlink(scratch, recursive = TRUE), add = TRUE)
  woven <- knit_text(text, input, format, envir, scratch, folder$url, self_contained)
  woven$markdown <- valid_woven_text(woven$markdown, input)
  result <- finish(woven)
  if (!self_contained && length(woven$figures)) {
    for (k in seq_along(woven$figures)) {
      url <- names(woven$figures)[[k]]
      to <- if (grepl("^/", url)) url else file.path(dirname(target), url)
      if (!dir.exists(dirname(to))) dir.create(dirname(to), recursive = TRUE, showWarnings = FALSE)
      if (!dir.exists(dirname(to)))
        stop(sprintf("%s: cannot create the figure folder '%s'.", basename(input), dirname(to)),
             call. = FALSE)
      file <- woven$figures[[k]]
      if (!suppressWarnings(file.rename(file, to)) && !file.copy(file, to, overwrite = TRUE))
        stop(sprintf("%s: cannot write the figure '%s'.", basename(input), to), call. = FALSE)
    }
  }
  write_whole(result, target)
  result
}

# Output printed by a chunk may hold bytes that are not UTF-8: each becomes
# U+FFFD, with a warning that names the line where it stands.
valid_woven_text <- function(text, input) {
  if (validUTF8(text) || !native_utf8 && Encoding(text) != "UTF-8") return(enc2utf8(text))
  lines <- strsplit(text, "\n", fixed = TRUE, useBytes = TRUE)[[1L]]
  bad <- which(!validUTF8(lines))
  warning(sprintf(paste("%s: line %d of the woven document (the results of its code) is not",
                        "valid UTF-8; each byte that is not is shown as U+FFFD."),
                  basename(input), bad[[1L]]), call. = FALSE)
  lines[bad] <- iconv(lines[bad], "UTF-8", "UTF-8", sub = "\ufffd")
  out <- paste(lines, collapse = "\n")
  Encoding(out) <- "UTF-8"
  out
}

# render_file() for R Markdown input that is run.
knit_render_file <- function(input, output, target, format, envir, encoding, args) {
  check_envir(envir)
  text <- read_markdown(input, encoding)
  standalone <- args$standalone
  self_contained <- format == "html" && inherits(standalone, "scrivlet_standalone") &&
    isTRUE(standalone$self_contained)
  if (format == "latex" && !"rawblock" %in% args$extensions)
    args$extensions <- c(args$extensions, "rawblock")
  # Captioned chunk figures are Markdown figures with attributes.
  if (format %in% c("html", "latex"))
    args$extensions <- union(args$extensions, c("inlineattrs", "figures"))
  finish <- function(woven) {
    # The head's files of the input serve the run document's formulas.
    outer_file <- preamble_context$file
    preamble_context$file <- normalizePath(input)
    old <- setwd(dirname(preamble_context$file))
    on.exit({
      setwd(old)
      preamble_context$file <- outer_file
    })
    do.call(render_markdown, c(list(woven$markdown, format = format), args))
  }
  knit_with_figures(text, input, target, output, format, envir, self_contained, finish)
  invisible(output)
}

# The tangled script runs without knitr (R CMD check sources it): top-level
# calls of knitr's functions, which only set up or lay out the page, become
# comments.
knitr_calls_commented <- function(code) {
  exprs <- tryCatch(parse(text = code, keep.source = TRUE), error = function(e) NULL)
  if (is.null(exprs) || !length(exprs)) return(code)
  refs <- attr(exprs, "srcref")
  for (i in seq_along(exprs)) {
    if (!knitr_rooted(exprs[[i]])) next
    lines <- refs[[i]][[1L]]:refs[[i]][[3L]]
    code[lines] <- paste("#", code[lines])
  }
  code
}

knitr_rooted <- function(e) {
  if (!is.call(e)) return(FALSE)
  head <- e[[1L]]
  if (is.symbol(head) && as.character(head) %in% c("library", "require") && length(e) >= 2L)
    return(identical(as.character(e[[2L]]), "knitr"))
  if (is.call(head) && (identical(head[[1L]], quote(`::`)) || identical(head[[1L]], quote(`:::`))))
    return(identical(as.character(head[[2L]]), "knitr"))
  if (is.call(head) && identical(head[[1L]], quote(`$`))) return(knitr_rooted_object(head[[2L]]))
  if (identical(head, quote(`<-`)) || identical(head, quote(`=`))) return(FALSE)
  FALSE
}

knitr_rooted_object <- function(e)
  is.call(e) && (identical(e[[1L]], quote(`::`)) || identical(e[[1L]], quote(`:::`))) &&
    identical(as.character(e[[2L]]), "knitr")
