#!/usr/bin/env python3
# The files of the tree worth handing to clang-tidy: a full pass parses Qt's headers once per
# file, minutes of processor time, while nearly every file holds neither a mutable variable at
# namespace scope nor a long function. A file stays a candidate when
#   - its object file (from the compile database's -o) defines a symbol in a writable data
#     section (.data, .bss and their thread-local and per-symbol kinds; not .data.rel.ro), which
#     every mutable variable needs, or its object is not there to look at;
#   - or a brace block that is not a namespace, class, struct, enum or extern "C" spans more
#     than `lines` lines (a function body; the count is rough, so the bar is set lower);
#   - or it includes a header of the tree with such a block.
# A variable a header defines (inline) is defined in the object of every file that uses it.
# Prints one source path per line.
import json, os, re, subprocess, sys

build, tree, lines = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(os.path.join(build, "compile_commands.json")) as f:
    db = json.load(f)
pattern = re.compile(r"^%s/(src|tools)/" % re.escape(tree))
writable = re.compile(r"^\.(data|bss|tdata|tbss)(\.|$)")
ignored = re.compile(r"^(_ZGV|_ZZ|__asan|___asan|__odr_asan|__sancov|__unnamed_|\.L|__ubsan|DW\.ref\.)")
opener_skip = re.compile(r"\b(namespace|class|struct|enum|union)\b|extern\s+\"C\"|=\s*\{?\s*$")

def object_of(entry):
    words = entry.get("arguments") or entry["command"].split()
    for i, w in enumerate(words):
        if w == "-o" and i + 1 < len(words):
            return os.path.join(entry["directory"], words[i + 1])
    return None

def defines_mutable(obj):
    if not obj or not os.path.exists(obj):
        return True
    out = subprocess.run(["objdump", "-t", obj], capture_output=True, text=True).stdout
    for row in out.splitlines():
        parts = row.split()
        # address, flags (O: an object), section, size, name
        for k, p in enumerate(parts):
            if writable.match(p) and not p.startswith(".data.rel.ro") and k + 2 < len(parts):
                if not ignored.match(parts[-1]) and "O" in row[17:25]:
                    return True
    return False

def has_long_block(path):
    try:
        text = open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        return True
    # Comments, strings and character literals hold no braces that count.
    text = re.sub(r"//[^\n]*|/\*.*?\*/|\"(\\.|[^\"\\\n])*\"|'(\\.|[^'\\\n])*'",
                  lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)
    stack = []
    lineno = 1
    start_of_line = 0
    for i, c in enumerate(text):
        if c == "\n":
            lineno += 1
            start_of_line = i + 1
        elif c == "{":
            head = text[max(0, text.rfind(";", 0, i), text.rfind("}", 0, i)) + 1:i]
            stack.append((lineno, bool(opener_skip.search(head))))
        elif c == "}" and stack:
            begin, skipped = stack.pop()
            if not skipped and lineno - begin + 1 > lines:
                return True
    return False

includes = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
def headers_of(path):
    try:
        return includes.findall(open(path, encoding="utf-8", errors="replace").read())
    except OSError:
        return []

suspect_headers = set()
for top in ("src", "tools"):
    for root, _, files in os.walk(os.path.join(tree, top)):
        for name in files:
            if name.endswith(".h"):
                p = os.path.join(root, name)
                if has_long_block(p):
                    suspect_headers.add(os.path.relpath(p, tree))

for entry in db:
    src = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if not pattern.match(src):
        continue
    rel = os.path.relpath(src, tree)
    if (defines_mutable(object_of(entry)) or has_long_block(src)
            or any(h in suspect_headers or os.path.join(os.path.dirname(rel), h) in suspect_headers
                   for h in headers_of(src))):
        print(src)
