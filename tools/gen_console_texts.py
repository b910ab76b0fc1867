#!/usr/bin/env python3
"""Generates src/ui/console_texts.inc: the program's fixed texts, each as
a Shift-JIS (code page 932) and a UTF-8 byte string.

The texts are kept here readable, in Unicode; the program prints the bytes
of the console's encoding. Run from the repository root:
    python3 tools/gen_console_texts.py
"""

import re

# The banner's first line, which --version prints after the program's name
# and version. The version is written here alone: the version number is
# taken from this line, and CMake reads the line for the packages and the
# tests, so it stays one plain literal; the manual page's header names the
# same version (tests/install_test.sh checks it).
VERSION_LINE = "クロス用語辞書メンテナンスツール Ver.1.00\tby ＫＥＳＴＬ\n"
VERSION = re.search(r"Ver\.([0-9.]+)", VERSION_LINE).group(1)

# The usage text, shown after a wrong command line and by --help.
USAGE = ("    ［書式］  TERMSIFT [ｵﾌﾟｼｮﾝ] 入力ﾌｧｲﾙ名[+|-入力ﾌｧｲﾙ名…] 出力ﾌｧｲﾙ名\n"
         "\n"
         "[オプション一覧]\n"
         "\t/C  :  出力ファイルをＣＯＤフォーマットで出力する\n"
         "\t/NC :  出力ファイルを全角かなフォーマットで出力する\n"
         "\t/ND :  重複チェックを行わない\n"
         "\t/NK :  カナ→かな変換を行わない\n"
         "\t/NS :  ソートを行わない\n"
         "\t/NX :  クロス文字変換を行わない\n"
         "\t/TC :  先頭コメントを残す\n"
         "\t/U  :  出力ファイルをUTF-8の全角かなで出力する\n"
         "\t/E  :  出力ファイルをEUC-JPの全角かなで出力する\n"
         "\t/F  :  入力ファイルの形式を /F:形式 で指定する (形式 = sjis cod utf8 euc utf16\n"
         "\t        utf16le utf16be)。一つの入力だけなら 形式:[入力ﾌｧｲﾙ名] と書く\n")

TEXTS = [
    ("kVersionText", "termsift " + VERSION + "\n" + VERSION_LINE),
    ("kBannerText", VERSION_LINE + "\n"),
    ("kUsageText", USAGE),
    # --help asked for it: the usage text, then where to read on.
    ("kHelpText",
     USAGE +
     "\t--help / --version :  この説明 / 版数を表示する\n"
     "\n"
     "詳しくはマニュアルページ termsift(1) を参照してください: man termsift\n"),
    # The message table, in the order of the Message enumeration.
    ("kCannotOpenText", "\nファイルがオープンできません。 FILE = %s\n"),
    ("kAccessErrorText", "\nファイルアクセスエラーです。 FILE = %s\n"),
    ("kBadFileSpecText", "\nファイル名指定に誤りがあります。\n%s\n"),
    ("kDiskFullText", "\nディスクがいっぱいです。 FILE = %s\n"),
    ("kOutOfMemoryText", "\nメモリの空き容量が足りません。\n"),
    ("kTooManyFilesText", "\n指定ファイルが多すぎます。\n"),
    ("kFileNotFoundText", "\nファイルが見つかりません。 FILE = %s\n"),
    ("kOutputIsInputText", "\n出力ファイルが入力ファイルと同じです。 FILE = %s\n"),
    ("kWaitingForReaderText", "\n読み出す側がありません。開かれるのを待ちます。 FILE = %s\n"),
    ("kOutputIsWorkFileText", "\n出力ファイル名が作業ファイル名と同じです。 FILE = %s\n"),
    ("kTextAfterCtrlZText",
     "\nCtrl-Z より後ろは読み込んでいません。 FILE = %s LINE = %s\n"),
    ("kNoWordsText", "語が一つも読めません。読めない形式のファイルかもしれません。 FILE = %s\n"),
    ("kBracketHintText", "名前に + か - を含むファイルは %s と書きます。\n"),
    ("kUnknownOptionText", "知らないオプションです。無視します。 OPTION = %s\n"),
    ("kTooManyOpenFilesText", "\n開いているファイルが多すぎます。 FILE = %s\n"),
    # The new files are under their names, but the disk did not confirm the
    # names are stored.
    ("kNamesNotStoredText",
     "\n新しいファイルに置き換えましたが、ディスクへの記録を確かめられません。 FILE = %s\n"),
    ("kAccessNotKeptText", "\n元のファイルのアクセス権を新しいファイルに付けられません。 FILE = %s\n"),
    # A warning: the form an input was read in is a guess; the form's name,
    # then the file.
    ("kGuessedFormText",
     "形式を推定して %s として読みました。違う形式なら /F:形式 か 形式:[ファイル名] で指定してください。 FILE = %s\n"),
    # The closing summary on a terminal, in the order of the SummaryLine
    # enumeration: a label, "%s" where the count goes (the label padded),
    # the count's unit, and "%s" for a file's name where there is one.
    ("kSummaryWrittenText", "出力した語%s 語  FILE = %s"),
    ("kSummaryDuplicatesText", "重複で除いた語%s 語"),
    ("kSummaryDeletedText", "削除した語%s 語"),
    ("kSummaryNotFoundText", "見つからない削除語%s 語"),
    ("kSummaryCommentsText", "コメント行%s 行"),
    ("kSummaryInvalidText", "不正な行%s 行"),
    ("kSummaryLogText", "除外の記録%s FILE = %s"),
    # The last line of the help where the manual is the HTML file beside
    # the program (Windows).
    ("kHelpHtmlEndingText",
     "詳しくはプログラムと同じフォルダーの termsift.html を参照してください。\n"),
    # One line for each input: its words, its invalid lines, the form it
    # was read in, its name.
    ("kSummaryInputText", "読んだ語%s 語  不正な行 %s 行  形式 %s  FILE = %s"),
]


def c_literal(data: bytes) -> str:
    out = []
    for b in data:
        if b == 0x0A:
            out.append("\\n")
        elif b == 0x09:
            out.append("\\t")
        elif b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)  # octal: never absorbs a following digit
    return '"' + "".join(out) + '"'


def shift_jis(text: str) -> bytes:
    data = text.encode("cp932")
    # Both encodings must say the same: a character that code page 932 maps
    # back to another one would make the two consoles differ.
    if data.decode("cp932") != text:
        raise SystemExit("not the same text in Shift-JIS: " + repr(text))
    return data


def main() -> None:
    lines = [
        "// Generated by tools/gen_console_texts.py; do not edit.",
        "// The program's console texts, each as {Shift-JIS, UTF-8} after its",
        "// Unicode form.",
        "",
    ]
    for name, text in TEXTS:
        lines.append("// " + text.replace("\n", "\\n").replace("\t", "\\t"))
        lines.append("inline constexpr ConsoleText %s = {\n    %s,\n    %s};"
                     % (name, c_literal(shift_jis(text)),
                        c_literal(text.encode("utf-8"))))
    with open("src/ui/console_texts.inc", "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
