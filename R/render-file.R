file_formats <- c(html = "html", tex = "latex", man = "man", md = "commonmark",
                  xml = "xml", txt = "text",
                  structure(rep("man", 9L), names = as.character(1:9)))

render_file <- function(input, output, format = NULL, extensions = default_extensions,
                        footnotes = FALSE, smart = FALSE, hardbreaks = FALSE,
                        normalize = FALSE, sourcepos = FALSE, width = 0L,
                        standalone = FALSE, encoding = "UTF-8") {
  if (!is_string(input) || !nzchar(input))
    stop("'input' must be a single file name.", call. = FALSE)
  if (!is_string(output) || !nzchar(output))
    stop("'output' must be a single file name.", call. = FALSE)
  if (!file.exists(input))
    stop(sprintf("File '%s' does not exist.", input), call. = FALSE)
  if (dir.exists(input))
    stop(sprintf("'%s' is a folder, not a Markdown file.", input), call. = FALSE)
  format <- format %||% format_from_file_name(output)
  target <- writable_target(output)
  result <- render_markdown(file = input, format = format, extensions = extensions,
                            footnotes = footnotes, smart = smart, hardbreaks = hardbreaks,
                            normalize = normalize, sourcepos = sourcepos, width = width,
                            standalone = standalone, encoding = encoding)
  write_whole(result, target)
  invisible(output)
}

format_from_file_name <- function(path) {
  name <- basename(path)
  extension <- if (grepl(".", name, fixed = TRUE)) tolower(sub("^.*\\.", "", name)) else ""
  if (!extension %in% names(file_formats)) {
    hint <- if (extension == "pdf")
      " For PDF, write a .tex file with standalone = TRUE and run pdflatex on it."
    else if (nzchar(extension) &&
             length(near <- nearest_name(extension, names(file_formats)[1:6])))
      sprintf(" Did you mean .%s?", near)
    stop(sprintf(paste("Cannot tell the output format from the file name '%s':",
                       "give 'format', or end the name in .html, .tex, .man or .1 to .9,",
                       ".md, .xml or .txt.%s"), path, hint %||% ""), call. = FALSE)
  }
  file_formats[[extension]]
}

# The file that will be replaced: a link's target rather than the link.
writable_target <- function(path) {
  if (nzchar(Sys.readlink(path))) path <- normalizePath(path, mustWork = FALSE)
  folder <- dirname(path)
  if (dir.exists(path))
    stop(sprintf("Cannot write '%s': it is a folder.", path), call. = FALSE)
  if (!dir.exists(folder))
    stop(sprintf("Cannot write '%s': folder '%s' does not exist.", path, folder), call. = FALSE)
  if (file.access(folder, 2L) != 0L)
    stop(sprintf("Cannot write '%s': folder '%s' is not writable.", path, folder), call. = FALSE)
  path
}

# Writes a temporary file beside `path` and renames it over `path`, so that
# readers see the old file or the whole new one, never a part.
write_whole <- function(text, path) {
  bytes <- charToRaw(enc2utf8(text))
  temp <- tempfile(paste0(".", basename(path), "."), tmpdir = dirname(path))
  on.exit(unlink(temp))
  written <- tryCatch({
    writeBin(bytes, temp)
    isTRUE(file.size(temp) == length(bytes))
  }, error = function(e) FALSE, warning = function(w) FALSE)
  if (written && file.exists(path)) Sys.chmod(temp, file.mode(path), use_umask = FALSE)
  if (!written || !suppressWarnings(file.rename(temp, path)))
    stop(sprintf("Cannot write '%s'.", path), call. = FALSE)
  invisible(path)
}
