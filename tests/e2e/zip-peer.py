"""An independent zip tool for the browser tests, Python's own zipfile.

  zip-peer.py read ARCHIVE        -> JSON {"bad": testzip() answer, "members": {name: text or "sha256:<hex>"}}
  zip-peer.py make ARCHIVE LISTING   -> writes LISTING's members (JSON {name: text, or {"base64": ...}}, deflated;
                                     names ending in "/" become directory members)
"""
import base64, hashlib, json, sys, zipfile

def read(path):
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        members = {}
        for info in z.infolist():
            data = z.read(info)
            try:
                members[info.filename] = data.decode("utf-8") if info.filename.endswith(".md") else "sha256:" + hashlib.sha256(data).hexdigest()
            except UnicodeDecodeError:
                members[info.filename] = "sha256:" + hashlib.sha256(data).hexdigest()
    print(json.dumps({"bad": bad, "members": members}, ensure_ascii=False))

def make(path, listing_path):
    listing = json.load(open(listing_path, encoding="utf-8"))
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED) as z:
        for name, body in listing.items():
            if name.endswith("/"):
                z.writestr(zipfile.ZipInfo(name), b"")
            elif isinstance(body, dict):
                z.writestr(name, base64.b64decode(body["base64"]))
            else:
                z.writestr(name, body.encode("utf-8"))

if __name__ == "__main__":
    read(sys.argv[2]) if sys.argv[1] == "read" else make(sys.argv[2], sys.argv[3])
