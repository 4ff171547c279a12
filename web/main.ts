// The web page's script: fonts and styles, the notebook read begun at once, then the program,
// loaded as its own part so that the read runs while it loads.
import "@fontsource/newsreader/latin-500.css";
import "@fontsource/newsreader/latin-600.css";
import "@fontsource/newsreader/latin-700.css";
import "./styles.css";
import { beginEarlyRead } from "../ui/workspace/early-read";

const early = beginEarlyRead();
void import("../ui/main").then(({ main }) => main({ early }));
