#!/usr/bin/env python3
# Reads two XML files with the standard library reader and prints "equal" when
# they hold the same elements: the same tags, attributes (as ordered pairs)
# and texts in the same order. Texts drop their leading blanks and blank-only
# texts count as none, as our reader keeps them.
# Usage: TestXmlCompare.py input.xml output.xml
import sys
import xml.etree.ElementTree as ElementTree


def tree(element):
    text = (element.text or "").lstrip(" \t\r\n")
    return (element.tag, list(element.attrib.items()), text, [tree(child) for child in element])


try:
    first = tree(ElementTree.parse(sys.argv[1]).getroot())
    second = tree(ElementTree.parse(sys.argv[2]).getroot())
except Exception as error:
    print("error:", error)
    sys.exit(0)
print("equal" if first == second else "differ")
