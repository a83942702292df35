#!/usr/bin/env python3
"""The two help documents tell the same things, each of its own window: the same
sections (by id, in the same order); the English one names the English window's
texts (taken from the English catalog) and has Japanese only where it is marked
as such (lang="ja"), and the Japanese one names the Japanese texts.
usage: help_languages.py PROGRAM_DIR PO_FILE"""
import html.parser
import re
import sys

# The texts of the windows a reader of the help looks for, by their Japanese source.
WINDOW_TEXTS = ["総物理メモリ = ", "空物理メモリ = ", "メモリ使用量 =   ", "更新", "%1 MB空ける", "更新完了",
                "メモリ開放完了", "メモリ開放中止", "メモリ開放中", "実行結果", "２重起動は駄目です", "バージョン",
                "今すぐメモリを開放", "ウィンドウを開く", "自動開放", "ログイン時に起動", "終了"]
CJK = re.compile(r"[\u3000-\u30ff\u3400-\u9fff\uff00-\uffef]")


class Document(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.sections = []
        self.text = []
        self.unmarked_japanese = []
        self.langs = []  # (tag, lang) of the open elements

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "h2":
            self.sections.append(attrs.get("id", "(no id)"))
        if tag not in ("meta", "br", "hr", "img", "link"):
            self.langs.append((tag, attrs.get("lang")))

    def handle_endtag(self, tag):
        while self.langs:
            if self.langs.pop()[0] == tag:
                break

    def handle_data(self, data):
        self.text.append(data)
        marked = any(lang == "ja" for _, lang in self.langs)
        if not marked and CJK.search(data):
            self.unmarked_japanese.append(data.strip())


def read(path):
    doc = Document()
    with open(path, encoding="utf-8") as f:
        doc.feed(f.read())
    doc.text = re.sub(r"\s+", " ", "".join(doc.text))
    return doc


def catalog(po):
    entries = {}
    for msgid, msgstr in re.findall(r'^msgid ((?:".*"\n)+)msgstr ((?:".*"\n)+)', open(po, encoding="utf-8").read(), re.M):
        join = lambda s: "".join(re.findall(r'"(.*)"', s)).replace('\\"', '"').replace("\\n", "\n")
        entries[join(msgid)] = join(msgstr)
    return entries


def label(text):
    """How a window text appears in prose: without its " = ", %1 as N."""
    return text.replace("%1", "N").rstrip(" =").strip()


def main():
    folder, po = sys.argv[1], sys.argv[2]
    failures = []
    ja, en = read(f"{folder}/Zelnor.html"), read(f"{folder}/Zelnor.en.html")
    english = catalog(po)
    if ja.sections != en.sections:
        failures.append(f"the sections differ:\n  Japanese {ja.sections}\n  English  {en.sections}")
    for source in WINDOW_TEXTS:
        if label(source).replace("N", "○○") not in ja.text and label(source) not in ja.text:
            failures.append(f"the Japanese help never names 「{label(source)}」")
        if source not in english:
            failures.append(f"the catalog has no English for 「{source}」")
        elif label(english[source]).replace(" N ", " <i>N</i> ") not in en.text and label(english[source]) not in en.text:
            failures.append(f'the English help never names "{label(english[source])}"')
    for text in en.unmarked_japanese:
        failures.append(f"Japanese in the English help outside lang=\"ja\": {text[:60]}")
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"both help documents have the sections {', '.join(en.sections)} and name their own window's texts")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
