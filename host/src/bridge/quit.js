// Run in the page when the user quits, called with the number of key presses the window had
// handed to the page by then: their text is stored too.
(async (keysTyped) => {
  try {
    await window.__TB_HOST__.__keysArrived(keysTyped);
    if (typeof window.__tbFlush === "function") await window.__tbFlush();
  } catch (error) {
    console.error(error);
  }
  await window.__TB_HOST__.core.invoke("quit_now");
})
