# Forty representative formulas as scrivlet's MathML and as MathJax typesets
# the same TeX, each page screenshotted by headless Chromium, for the eye to
# compare.
#
#   Rscript bench/mathml-screenshots.R TEX_SVG_JS [LIB] [OUT]
#
# TEX_SVG_JS is MathJax 3's es5/tex-svg.js on this machine (the npm package
# mathjax@3: `npm install mathjax@3` in a scratch folder). Writes
# OUT/mathml.png and OUT/mathjax.png (OUT defaults to man/figures) and the
# two pages beside them in a temporary folder.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1L || !file.exists(args[[1]]))
  stop("give the path of MathJax 3's es5/tex-svg.js")
if (length(args) >= 2L && nzchar(args[[2]])) .libPaths(c(args[[2]], .libPaths()))
out <- if (length(args) >= 3L) args[[3]] else file.path("man", "figures")
library(scrivlet)

formulas <- c(
  "x^2 + y^2 = r^2",
  "\\alpha, \\beta, \\gamma, \\Gamma, \\Delta, \\Omega, \\varepsilon, \\varphi",
  "a \\le b \\ne c \\approx d \\equiv e \\propto f \\sim g",
  "\\frac{a+b}{c-d} + \\tfrac{1}{2} + \\dfrac{n}{k}",
  "\\sqrt{x^2+1} + \\sqrt[3]{y}",
  "\\binom{n}{k} = \\frac{n!}{k!\\,(n-k)!}",
  "\\sum_{i=1}^{n} x_i^2",
  "\\prod_{j=1}^{m} p_j \\quad \\bigcup_{k} A_k",
  "\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}",
  "\\iint_D f(x, y)\\,dx\\,dy \\quad \\oint_C \\mathbf{F} \\cdot d\\mathbf{r}",
  "\\lim_{n \\to \\infty} \\left(1 + \\frac{1}{n}\\right)^n = e",
  "\\max_{x \\in X} f(x), \\quad \\operatorname*{arg\\,max}_\\theta L(\\theta)",
  "\\left[ \\frac{\\partial^2 f}{\\partial x \\partial y} \\right]",
  "\\left\\{ x \\in \\mathbb{R} \\middle| x > 0 \\right\\}",
  "\\bigl( a \\bigr) \\Bigl[ b \\Bigr] \\biggl\\{ c \\biggr\\}",
  "\\hat{\\beta}, \\bar{x}, \\tilde{y}, \\vec{v}, \\dot{x}, \\ddot{x}",
  "\\overline{AB}, \\widehat{xyz}, \\underline{u}",
  "\\underbrace{a + \\cdots + a}_{n \\text{ times}}",
  "\\overbrace{1 + 2 + \\cdots + n}^{n(n+1)/2}",
  "\\mathbb{R}^n, \\mathcal{L}, \\mathbf{X}, \\boldsymbol{\\mu}, \\mathfrak{g}, \\mathsf{A}",
  "\\mathrm{Var}(X) = \\mathrm{E}[X^2] - (\\mathrm{E}[X])^2",
  "\\hat{y}_{t+h|t} = \\ell_t + h b_t",
  "f'(x), f''(x), x_i', y^{(n)}",
  "\\sin^2\\theta + \\cos^2\\theta = 1, \\quad \\log_2 n, \\ln x, \\exp(x)",
  "\\forall x \\exists y : x < y \\implies \\neg (y \\le x)",
  "A \\cap B, A \\cup B, A \\setminus B, A \\subseteq B, x \\notin A",
  "\\nabla \\cdot \\mathbf{E} = \\frac{\\rho}{\\varepsilon_0}",
  "a \\times b, a \\cdot b, a \\pm b, a \\otimes b",
  "x \\to y, x \\mapsto y, A \\Rightarrow B, A \\iff B",
  "\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}",
  "\\begin{bmatrix} 1 & 0 & 0 \\\\ 0 & 1 & 0 \\\\ 0 & 0 & 1 \\end{bmatrix}",
  "\\det \\begin{vmatrix} a & b \\\\ c & d \\end{vmatrix} = ad - bc",
  "|x| = \\begin{cases} x & \\text{if } x \\ge 0 \\\\ -x & \\text{otherwise} \\end{cases}",
  "\\begin{aligned} f(x) &= (x+1)^2 \\\\ &= x^2 + 2x + 1 \\end{aligned}",
  "\\begin{array}{lcr} a & b & c \\\\ 10 & 20 & 30 \\end{array}",
  "Y \\sim \\mathcal{N}(\\mu, \\sigma^2), \\quad \\hat{\\sigma}^2 = \\frac{1}{n-1} \\sum_{i=1}^n (x_i - \\bar{x})^2",
  "P(A \\mid B) = \\frac{P(B \\mid A)\\,P(A)}{P(B)}",
  "\\mathbf{y} = \\mathbf{X}\\boldsymbol{\\beta} + \\boldsymbol{\\varepsilon}",
  "x \\equiv 1 \\pmod{4}, \\quad a \\bmod b",
  "\\sum_{\\substack{0 < i < m \\\\ 0 < j < n}} P(i, j)")
stopifnot(length(formulas) == 40L)
doc <- c("# Forty formulas", "",
         sprintf("%d. $$%s$$", seq_along(formulas), formulas),
         "", "Inline: $x_i^2$, $\\frac{a}{b}$, $\\sum_{i=1}^n i$ and $\\lim_{x\\to 0} f(x)$ in text.")
doc <- paste(doc, collapse = "\n")

folder <- tempfile("mathml-pages-")
dir.create(folder)
mathml <- render_markdown(doc, extensions = TRUE, math = "mathml", standalone = TRUE)
stopifnot(is.null(attr(mathml, "math_fallback")))
script <- normalizePath(args[[1]])
mathjax <- render_markdown(doc, extensions = TRUE, math = "mathjax",
                           standalone = standalone_options(math_url = paste0("file://", script)))
pages <- c(mathml = file.path(folder, "mathml.html"), mathjax = file.path(folder, "mathjax.html"))
writeLines(mathml, pages[["mathml"]], useBytes = TRUE)
writeLines(mathjax, pages[["mathjax"]], useBytes = TRUE)

chromium <- Sys.which(c("chromium", "chromium-browser", "google-chrome"))
chromium <- chromium[nzchar(chromium)][1]
if (is.na(chromium)) stop("no Chromium on the path")
dir.create(out, showWarnings = FALSE, recursive = TRUE)
for (name in names(pages)) {
  png <- normalizePath(file.path(out, paste0(name, ".png")), mustWork = FALSE)
  system2(chromium, c("--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                      "--allow-file-access-from-files", "--virtual-time-budget=10000",
                      "--window-size=820,2450", paste0("--screenshot=", png),
                      paste0("file://", pages[[name]])), stdout = FALSE, stderr = FALSE)
  cat(name, ":", png, if (file.exists(png)) "written" else "NOT written", "\n")
}
cat("pages:", folder, "\n")
