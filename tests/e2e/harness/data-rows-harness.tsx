// The whole workspace as the web page starts it, with a way to open the rows features give the
// settings' data pane in a dialog of their own, for tests that run without the settings dialog.
import "../../../web/styles.css";
import { registry } from "../../../ui/app/registry";
import * as slots from "../../../ui/app/slots";
import { main } from "../../../ui/main";
import { Dialog, ModalStack } from "../../../ui/toolkit";

declare global {
  interface Window {
    __tbOpenDataRows?: () => void;
  }
}

main();

window.__tbOpenDataRows = () =>
  void ModalStack.open<void>((close) => (
    <Dialog title="数据" size="md" onClose={() => close()}>
      {registry.get(slots.dataRows).map((Row, i) => (
        <Row key={i} />
      ))}
    </Dialog>
  ));
