# Called by the native routines for a block that opens a document between
# "---" and "---" or "..." lines and holds YAML that they do not read
# themselves (src/extensions/frontmatter.cpp reads the common shapes with the
# same values): the metadata list (text, lines, values) when
# the text is a YAML mapping (or empty), else NULL and the block stays
# Markdown. Tags such as !expr are never evaluated.
frontmatter_metadata <- function(text, lines) {
  values <- tryCatch(suppressWarnings(yaml::yaml.load(text, eval.expr = FALSE)),
                     error = function(e) e)
  if (inherits(values, "error")) return(NULL)
  if (is.null(values) || identical(values, list())) values <- structure(list(), names = character())
  if (!is.list(values) || is.null(names(values))) return(NULL)
  list(text = text, lines = lines, values = values)
}
