// The web page's script: fonts and styles, the notebook read begun at once, then the program,
// loaded as a chunk of its own so that the read runs while it loads.
import "@fontsource/newsreader/latin-500.css";
import "@fontsource/newsreader/latin-600.css";
import "@fontsource/newsreader/latin-700.css";
import "./styles.css";
import { beginEarlyRead } from "../ui/workspace/early-read";

const early = beginEarlyRead();
void import("../ui/main").then(({ main }) => main({ early }));
