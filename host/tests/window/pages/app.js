document.addEventListener("DOMContentLoaded", () => { document.getElementById("status").textContent = "ready " + window.__tbInline; });
