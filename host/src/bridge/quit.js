(async () => {
  try {
    if (typeof window.__tbFlush === "function") await window.__tbFlush();
  } catch (error) {
    console.error(error);
  }
  await window.__TB_HOST__.core.invoke("quit_now");
})();
