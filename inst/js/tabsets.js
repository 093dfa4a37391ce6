// Tabs for the sections under a heading of the class "tabset": each heading
// one level below it, up to the next heading of its level or higher, becomes
// a tab button and its section a panel. The headings stay in their panels
// (hidden from view, not from the contents' links), so a link to one opens
// its tab. Without this script the sections read as plain sections.
(function () {
  "use strict";
  var count = 0;
  function level(node) {
    var m = /^H([1-6])$/.exec(node.tagName);
    return m ? Number(m[1]) : 0;
  }
  function select(tabs, chosen, focus) {
    tabs.forEach(function (tab) {
      var on = tab === chosen;
      tab.button.setAttribute("aria-selected", on ? "true" : "false");
      tab.button.tabIndex = on ? 0 : -1;
      tab.panel.hidden = !on;
    });
    if (focus) chosen.button.focus();
  }
  function build(heading) {
    var top = level(heading), tabs = [], node = heading.nextElementSibling;
    while (node && !(level(node) && level(node) <= top)) {
      var next = node.nextElementSibling;
      if (level(node) === top + 1) tabs.push({ heading: node, content: [] });
      else if (tabs.length) tabs[tabs.length - 1].content.push(node);
      node = next;
    }
    if (!tabs.length) return;
    var box = document.createElement("div"), bar = document.createElement("div");
    box.className = "tabset-box";
    bar.className = "tabset-tabs";
    bar.setAttribute("role", "tablist");
    box.appendChild(bar);
    tabs[0].heading.parentNode.insertBefore(box, tabs[0].heading);
    tabs.forEach(function (tab) {
      var n = ++count, label = tab.heading.cloneNode(true);
      Array.prototype.forEach.call(label.querySelectorAll(".anchor"), function (a) {
        a.parentNode.removeChild(a);
      });
      tab.button = document.createElement("button");
      tab.button.type = "button";
      tab.button.id = "tabset-tab-" + n;
      tab.button.setAttribute("role", "tab");
      tab.button.setAttribute("aria-controls", "tabset-panel-" + n);
      tab.button.textContent = label.textContent.trim();
      tab.panel = document.createElement("div");
      tab.panel.id = "tabset-panel-" + n;
      tab.panel.className = "tabset-panel";
      tab.panel.setAttribute("role", "tabpanel");
      tab.panel.setAttribute("aria-labelledby", tab.button.id);
      tab.heading.classList.add("tabset-heading");
      tab.panel.appendChild(tab.heading);
      tab.content.forEach(function (part) { tab.panel.appendChild(part); });
      tab.panel.tabsetOpen = function () { select(tabs, tab, false); };
      bar.appendChild(tab.button);
      box.appendChild(tab.panel);
      tab.button.addEventListener("click", function () { select(tabs, tab, false); });
      tab.button.addEventListener("keydown", function (event) {
        var i = tabs.indexOf(tab), to = -1;
        if (event.key === "ArrowRight") to = (i + 1) % tabs.length;
        else if (event.key === "ArrowLeft") to = (i + tabs.length - 1) % tabs.length;
        else if (event.key === "Home") to = 0;
        else if (event.key === "End") to = tabs.length - 1;
        if (to < 0) return;
        event.preventDefault();
        select(tabs, tabs[to], true);
      });
    });
    select(tabs, tabs[0], false);
  }
  // Opens every panel around the target of the address's fragment.
  function reveal() {
    var id = location.hash.slice(1), opened = false;
    try { id = decodeURIComponent(id); } catch (error) { /* a malformed escape: as written */ }
    var target = id && document.getElementById(id);
    for (var node = target; node; node = node.parentElement)
      if (node.tabsetOpen && node.hidden) {
        node.tabsetOpen();
        opened = true;
      }
    if (opened) target.scrollIntoView();
  }
  function start() {
    var headings = document.querySelectorAll("h1.tabset, h2.tabset, h3.tabset, h4.tabset, h5.tabset, h6.tabset");
    Array.prototype.forEach.call(headings, build);
    reveal();
    window.addEventListener("hashchange", reveal);
    document.addEventListener("click", function (event) {
      var link = event.target.closest && event.target.closest("a[href^='#']");
      if (link) setTimeout(reveal, 0);
    });
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
