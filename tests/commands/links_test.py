#!/usr/bin/env python3
"""Every relative link of README.md and doc/*.md names a file of the source
tree, and every #fragment a heading of the page it points to, as a web view
of the repository makes anchors of headings. Links inside code are text, not
links.

Usage: links_test.py SOURCE_DIR
"""
import glob
import os
import re
import sys
import tempfile
import unittest

SOURCE = sys.argv[1] if len(sys.argv) > 1 else "."
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")


def prose(text):
    """The page's lines outside fenced code blocks, with inline code
    blanked out."""
    inside = False
    for line in text.split("\n"):
        if line.startswith("```"):
            inside = not inside
            continue
        if not inside:
            yield re.sub(r"`[^`]*`", "``", line)


def anchors(path):
    """The fragments that the headings of a page give."""
    with open(path, encoding="utf-8") as page:
        text = page.read()
    found = set()
    for line in prose(text):
        heading = re.match(r"#+ (.*)", line)
        if heading:
            title = heading.group(1).strip().lower()
            found.add(re.sub(r"[^\w\- ]", "", title).replace(" ", "-"))
    return found


def broken_links(path):
    """The links of a page that do not resolve, as 'page: link'."""
    with open(path, encoding="utf-8") as page:
        text = page.read()
    broken = []
    for line in prose(text):
        for target in LINK.findall(line):
            if re.match(r"[a-z]+:", target):
                continue  # a web address
            name, _, fragment = target.partition("#")
            resolved = (os.path.join(os.path.dirname(path), name)
                        if name else path)
            if not os.path.exists(resolved):
                broken.append(f"{path}: {target}")
            elif fragment and (not resolved.endswith(".md") or
                               fragment not in anchors(resolved)):
                broken.append(f"{path}: {target}")
    return broken


class LinksTest(unittest.TestCase):
    def test_the_readme_and_every_page_of_doc_resolve(self):
        pages = [os.path.join(SOURCE, "README.md")] + sorted(
            glob.glob(os.path.join(SOURCE, "doc", "*.md")))
        self.assertGreater(len(pages), 1)
        for page in pages:
            with self.subTest(page=page):
                self.assertEqual(broken_links(page), [])

    def test_each_kind_of_link_is_judged(self):
        cases = [  # page text, links found broken
            ("[a](other.md)", []),
            ("[a](missing.md)", ["missing.md"]),
            ("[a](other.md#a-heading-here)", []),
            ("[a](other.md#no-such-heading)", ["other.md#no-such-heading"]),
            ("[a](#own-heading)", []),
            ("[a](#gone)", ["#gone"]),
            ("![a picture](sub/picture.png)", []),
            ("![a picture](picture.png)", ["picture.png"]),
            ("[a](https://example.org/x.md)", []),
            ("```\n[a](missing.md)\n```", []),
            ("`[a](missing.md)`", []),
        ]
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "other.md"), "w") as other:
                other.write("# A heading: here\n```\n# not-a-heading\n```\n")
            os.mkdir(os.path.join(work, "sub"))
            open(os.path.join(work, "sub", "picture.png"), "w").close()
            page = os.path.join(work, "page.md")
            for text, expected in cases:
                with self.subTest(text=text):
                    with open(page, "w") as out:
                        out.write("## Own heading\n" + text + "\n")
                    self.assertEqual(broken_links(page),
                                     [f"{page}: {e}" for e in expected])
            self.assertNotIn("not-a-heading",
                             anchors(os.path.join(work, "other.md")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
