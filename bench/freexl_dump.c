/* A small reader on FreeXL, for the side-by-side comparison: opens a workbook, reads every cell
 * of its first worksheet and writes it as comma-separated text (numbers with "%.15g", texts
 * quoted when they hold a comma or a quote). FreeXL gives values, not formatted text.
 *
 *   freexl_dump FILE
 */
#include <freexl.h>
#include <stdio.h>
#include <string.h>

static void putText(const char* s) {
  if (strpbrk(s, ",\"\n") == NULL) {
    fputs(s, stdout);
    return;
  }
  putchar('"');
  for (; *s; ++s) {
    if (*s == '"') putchar('"');
    putchar(*s);
  }
  putchar('"');
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const void* handle = NULL;
  if (freexl_open(argv[1], &handle) != FREEXL_OK) {
    fprintf(stderr, "%s: cannot open\n", argv[1]);
    return 3;
  }
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK ||
      freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
    fprintf(stderr, "%s: no worksheet\n", argv[1]);
    freexl_close(handle);
    return 4;
  }
  for (unsigned int r = 0; r < rows; ++r) {
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue cell;
      if (c != 0) putchar(',');
      if (freexl_get_cell_value(handle, r, c, &cell) != FREEXL_OK) continue;
      switch (cell.type) {
        case FREEXL_CELL_INT:
          printf("%d", cell.value.int_value);
          break;
        case FREEXL_CELL_DOUBLE:
          printf("%.15g", cell.value.double_value);
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          putText(cell.value.text_value);
          break;
        default:
          break;
      }
    }
    putchar('\n');
  }
  freexl_close(handle);
  return 0;
}
