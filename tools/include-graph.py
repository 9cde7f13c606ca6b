#!/usr/bin/env python3
"""Draws the graph of folders from the #include lines and lists its circles.

A folder is the first folder under the root given (Runtime/Graphics/Foo/x.cpp
belongs to Runtime/Graphics). An edge A -> B means a file of A includes a
header of B. A circle is a set of folders each of which reaches every other
(a strongly connected component of more than one folder); for each, the
folders and the two-way edges inside it are printed, with one including file
per edge.

    tools/include-graph.py                  # the working tree, root Runtime
    tools/include-graph.py --rev 98a99ff    # the tree of a revision
    tools/include-graph.py --root External --edges
    tools/include-graph.py --against 98a99ff   # circles that edges new since then close

With --against, every edge that lies on a circle now and did not exist at that
revision is printed: none means no circle is new (a circle made only of old
edges was there before).
"""

import argparse
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inl", ".mm")


def folder_of(path, root):
    parts = path.split("/")
    if len(parts) < 3 or parts[0] != root:
        return None
    return parts[0] + "/" + parts[1]


def read_files_worktree(top, root):
    base = os.path.join(top, root)
    for directory, _, names in os.walk(base):
        for name in names:
            if name.endswith(SOURCE_SUFFIXES):
                full = os.path.join(directory, name)
                rel = os.path.relpath(full, top).replace(os.sep, "/")
                with open(full, encoding="utf-8", errors="replace") as f:
                    yield rel, f.read().splitlines()


def read_files_revision(top, root, rev):
    # One git grep over the revision gives every include line with its file.
    out = subprocess.run(
        ["git", "-C", top, "grep", "-n", "--full-name", "-I", "-e", "#[[:space:]]*include", rev, "--", root],
        check=False, capture_output=True, text=True).stdout
    files = {}
    for line in out.splitlines():
        # rev:path:line:text
        rest = line[len(rev) + 1:] if line.startswith(rev + ":") else line
        path, _, rest = rest.partition(":")
        _, _, text = rest.partition(":")
        if path.endswith(SOURCE_SUFFIXES):
            files.setdefault(path, []).append(text)
    return files.items()


def build_graph(files, root):
    edges = {}
    for path, lines in files:
        source = folder_of(path, root)
        if source is None:
            continue
        for line in lines:
            match = INCLUDE.match(line)
            if not match:
                continue
            target = folder_of(match.group(1), root)
            if target is None or target == source:
                continue
            edges.setdefault((source, target), []).append(path)
    return edges


def strongly_connected(nodes, edges):
    successors = {n: [] for n in nodes}
    for a, b in edges:
        successors[a].append(b)
    index = {}
    low = {}
    stack = []
    on_stack = set()
    components = []
    counter = [0]

    def visit(start):
        # Iterative Tarjan, so deep graphs do not hit the recursion limit.
        work = [(start, iter(sorted(successors[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, it = work[-1]
            advanced = False
            for nxt in it:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter[0]
                    counter[0] += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(successors[nxt]))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    top = stack.pop()
                    on_stack.discard(top)
                    component.append(top)
                    if top == node:
                        break
                if len(component) > 1:
                    components.append(sorted(component))

    for n in sorted(nodes):
        if n not in index:
            visit(n)
    return sorted(components)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rev", help="read the tree of this revision instead of the working tree")
    parser.add_argument("--root", default="Runtime", help="the top folder whose subfolders are the nodes")
    parser.add_argument("--edges", action="store_true", help="print every folder edge too")
    parser.add_argument("--against", metavar="REV", help="list the edges on a circle that REV did not have")
    args = parser.parse_args()

    top = subprocess.run(["git", "rev-parse", "--show-toplevel"], check=True, capture_output=True,
                         text=True).stdout.strip()

    def graph_at(rev):
        files = read_files_revision(top, args.root, rev) if rev else read_files_worktree(top, args.root)
        return build_graph(files, args.root)

    edges = graph_at(args.rev)
    nodes = {n for edge in edges for n in edge}

    if args.edges:
        for (a, b), paths in sorted(edges.items()):
            print(f"edge {a} -> {b} ({len(paths)} lines, e.g. {min(paths)})")

    components = strongly_connected(nodes, edges)
    pairs = sorted((a, b) for (a, b) in edges if a < b and (b, a) in edges)
    print(f"folders: {len(nodes)}, edges: {len(edges)}, circles: {len(components)}")
    for component in components:
        print("circle: " + " ".join(component))
    for a, b in pairs:
        print(f"two-way: {a} <-> {b} ({min(edges[(a, b)])} / {min(edges[(b, a)])})")

    if args.against:
        old = graph_at(args.against)
        component_of = {n: i for i, c in enumerate(components) for n in c}
        new_on_circle = sorted(e for e in edges if e not in old and e[0] in component_of and
                               component_of.get(e[1]) == component_of[e[0]])
        print(f"edges on a circle that {args.against} did not have: {len(new_on_circle)}")
        for a, b in new_on_circle:
            print(f"new: {a} -> {b} ({', '.join(sorted(set(edges[(a, b)])))})")
        return 1 if new_on_circle else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
