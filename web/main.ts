// The web page's script: fonts and styles, then the program.
import "@fontsource/newsreader/latin-500.css";
import "@fontsource/newsreader/latin-600.css";
import "@fontsource/newsreader/latin-700.css";
import "./styles.css";
import { main } from "../ui/main";

main();
