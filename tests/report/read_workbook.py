# Prints what a report workbook holds, one fact a line, for the tests:
#   cell <ref> <type> <value>      every cell with a value
#   font <ref> <name> <bold> <italic> <rotation>
#   fill <ref> <type> <rgb>
#   width <column> <width rounded to one decimal>
import sys

import openpyxl

wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            print("cell", c.coordinate, c.data_type, repr(c.value))
for ref in ("A1", "B1", "J1", "K1", "A2", "E2", "F2", "A3"):
    c = ws[ref]
    print("font", ref, c.font.name, bool(c.font.b), bool(c.font.i), c.alignment.textRotation or 0)
    print("fill", ref, c.fill.fill_type, c.fill.fgColor.rgb if c.fill.fill_type else "-")
for col in "ABCDE":
    print("width", col, round(ws.column_dimensions[col].width, 1))
print("sheets", len(wb.worksheets))
