#!/usr/bin/env bash
# Builds the libFuzzer targets of the pure input code, of the readers of users' workbook
# files and of the scan for what their copies lack, with clang, and runs each for a bounded
# time (seconds per target: $1, default 30).
# Fails on a crash or a sanitizer report.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
out=${FUZZ_OUT:-$repo/build/fuzz}
seconds=${1:-30}
mkdir -p "$out"
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I"$repo")
input=("$repo/app/type_line.cpp" "$repo/app/unicode_tables.cpp" "$repo/conversion/output_naming.cpp"
       "$repo/platform/paths.cpp" "$repo/platform/log.cpp")
scan=("$repo/readers/losses.cpp" "$repo/readers/xls_losses.cpp" "$repo/readers/xlsx_losses.cpp"
      "$repo/readers/formula_shape.cpp" "$repo/readers/xlsx_results.cpp" "$repo/readers/xml_scanner.cpp"
      "$repo/readers/vba_project.cpp" "$repo/readers/zip_package.cpp" "$repo/readers/compound_file.cpp"
      "$repo/readers/file_facts.cpp" "$repo/readers/text_table.cpp"
      "$repo/readers/cell_images.cpp")
for target in fuzz_type_line fuzz_output_naming fuzz_import_filter fuzz_cached_results fuzz_xlsx_results \
              fuzz_xlsx_styles fuzz_zip_package fuzz_file_integrity fuzz_vba_project fuzz_stored_results fuzz_losses \
              fuzz_xls_result_writer fuzz_xlsx_result_writer fuzz_text_table \
              fuzz_cell_images; do
  sources=("${input[@]}")
  seeds=()
  # Text inputs a user types, in seeds/<target>/: type lines, and paths after the naming
  # target's flag byte ('0' to '3': bit 0 the name is taken, bit 1 the target is .xls).
  if [ -d "$here/seeds/$target" ]; then seeds=("$here/seeds/$target"/*); fi
  # Real workbooks to start from: a random start seldom gets past the compound file header.
  if [ "$target" = fuzz_import_filter ]; then
    sources=("$repo/readers/file_facts.cpp" "$repo/readers/text_table.cpp" "$repo/readers/compound_file.cpp")
    seeds=("$repo/tests/corpus/calamine/date.xls" "$repo/tests/corpus/calamine/biff5_write.xls"
           "$repo/tests/corpus/xlrd/ragged.xls")
  elif [ "$target" = fuzz_cached_results ]; then
    # Formulas with each kind of result, BIFF8 and BIFF5, and an encrypted book; workbook
    # streams with pivot table areas of each kind of cell and shared strings over CONTINUE
    # records (written by readers/cached_results_test.cpp with XLCONV_WRITE_SEEDS set).
    sources=("$repo/readers/cached_results.cpp" "$repo/readers/compound_file.cpp")
    seeds=("$repo/tests/corpus/xlrd/formula_test_names.xls" "$repo/tests/corpus/xlrd/formula_test_sjmachin.xls"
           "$repo/tests/corpus/calamine/biff5_write.xls" "$repo/tests/corpus/xlconv/default-key.xls"
           "$here/seeds/pivot-biff8.bin" "$here/seeds/pivot-biff5.bin")
  elif [ "$target" = fuzz_xlsx_results ]; then
    sources=("$repo/readers/xlsx_results.cpp" "$repo/readers/xml_scanner.cpp")
  elif [ "$target" = fuzz_xlsx_styles ]; then
    sources=("$repo/readers/xlsx_styles.cpp" "$repo/readers/xml_scanner.cpp")
  elif [ "$target" = fuzz_cell_images ]; then
    sources=("$repo/readers/cell_images.cpp" "$repo/readers/xml_scanner.cpp")
    seeds=("$repo/tests/corpus/calamine/any_sheets.xlsx")
  elif [ "$target" = fuzz_zip_package ]; then
    sources=("$repo/readers/zip_package.cpp")
    seeds=("$repo/tests/corpus/calamine/any_sheets.xlsx" "$repo/tests/corpus/calamine/errors.xlsx")
  elif [ "$target" = fuzz_file_integrity ]; then
    # Whole workbooks of both containers and Excel 2-5 worksheets (damaged ones are
    # mutations of these), and in seeds/fuzz_file_integrity packages with a DTD in their
    # shared strings and with one sheet of two cut short.
    sources=("$repo/readers/file_integrity.cpp" "$repo/readers/compound_file.cpp" "$repo/readers/zip_package.cpp"
             "$repo/readers/xlsx_results.cpp" "$repo/readers/xml_scanner.cpp")
    seeds+=("$repo/tests/corpus/calamine/date.xls" "$repo/tests/corpus/calamine/biff5_write.xls"
            "$repo/tests/corpus/calamine/any_sheets.xlsx" "$repo/tests/corpus/calamine/errors.xlsx")
  elif [ "$target" = fuzz_vba_project ]; then
    sources=("$repo/readers/vba_project.cpp" "$repo/readers/compound_file.cpp")
    seeds=("$repo/tests/corpus/calamine/issues.xls" "$repo/tests/corpus/calamine/any_sheets.xls")
  elif [ "$target" = fuzz_stored_results ]; then
    # Formulas with each kind of result in BIFF8, BIFF5 and .xlsx packages.
    sources=("$repo/readers/stored_results.cpp" "$repo/readers/cached_results.cpp" "${scan[@]}")
    seeds=("$repo/tests/corpus/xlrd/formula_test_names.xls" "$repo/tests/corpus/calamine/xls_formula.xls"
           "$repo/tests/corpus/calamine/biff5_write.xls" "$repo/tests/corpus/calamine/errors.xlsx"
           "$repo/tests/corpus/calamine/issues.xlsx")
  elif [ "$target" = fuzz_xls_result_writer ]; then
    # Formulas with each kind of result, shared formulas, an array formula, a workbook stream
    # in the mini stream and results across sectors; a BIFF5 book (nothing written).
    sources=("$repo/readers/xls_result_writer.cpp" "$repo/readers/new_file.cpp" "$repo/readers/cached_results.cpp"
             "$repo/readers/compound_file.cpp")
    seeds=("$repo/tests/corpus/xlrd/formula_test_sjmachin.xls" "$repo/tests/corpus/xlrd/formula_test_names.xls"
           "$repo/tests/corpus/calamine/xls_formula.xls" "$repo/tests/corpus/xlconv/logical-runs.xls"
           "$repo/tests/corpus/xlrd/invalid_formula.xls" "$repo/tests/corpus/calamine/biff5_write.xls"
           "$repo/tests/corpus/xlconv/stored-results.xls")
  elif [ "$target" = fuzz_xlsx_result_writer ]; then
    # Saved packages with formulas of each kind of result, Excel's and LibreOffice's (data
    # descriptors); sheet parts for the text the target takes when the bytes are no package.
    sources=("$repo/readers/xlsx_result_writer.cpp" "$repo/readers/zip_writer.cpp" "$repo/readers/new_file.cpp"
             "$repo/readers/zip_package.cpp"
             "$repo/readers/xlsx_results.cpp" "$repo/readers/xml_scanner.cpp")
    seeds=("$repo/tests/corpus/calamine/errors.xlsx" "$repo/tests/corpus/calamine/issues.xlsx"
           "$repo/tests/corpus/calamine/date_1904.xlsx" "$repo/tests/corpus/calamine/richtext-namespaced.xlsx")
  elif [ "$target" = fuzz_text_table ]; then
    # Seeds: text exports in GBK, UTF-8 and UTF-16, comma- and tab-separated, quoted fields.
    sources=("$repo/readers/text_table.cpp")
  elif [ "$target" = fuzz_losses ]; then
    # Workbooks with VBA, chart and very hidden sheets, tables and new functions.
    sources=("${scan[@]}")
    seeds=("$repo/tests/corpus/calamine/issues.xls" "$repo/tests/corpus/calamine/any_sheets.xls"
           "$repo/tests/corpus/calamine/any_sheets.xlsx" "$repo/tests/corpus/calamine/issues.xlsx")
  fi
  libraries=()
  case "$target" in
    fuzz_zip_package|fuzz_file_integrity|fuzz_stored_results|fuzz_losses|fuzz_xlsx_result_writer|fuzz_cell_images) libraries=(-lz) ;;
  esac
  clang++ "${flags[@]}" "$here/$target.cpp" "${sources[@]}" "${libraries[@]}" -o "$out/$target"
  mkdir -p "$out/$target-corpus"
  if [ ${#seeds[@]} -gt 0 ]; then cp -n "${seeds[@]}" "$out/$target-corpus/"; fi
  if [ "$target" = fuzz_xlsx_results ]; then
    # Real sheet parts (all named sheet1.xml, so copied under their workbook's name), and
    # each workbook's sheet list with its relationships after a NUL, as the target splits them.
    for book in errors issues richtext-namespaced; do
      xl="$repo/tests/corpus/xlconv/xlsx-parts/$book/xl"
      cp "$xl/worksheets/sheet1.xml" "$out/$target-corpus/$book-sheet1.xml"
      { cat "$xl/workbook.xml"; printf '\0'; cat "$xl/_rels/workbook.xml.rels"; } >"$out/$target-corpus/$book-book"
    done
  fi
  if [ "$target" = fuzz_xlsx_result_writer ]; then
    for book in errors issues richtext-namespaced; do
      cp "$repo/tests/corpus/xlconv/xlsx-parts/$book/xl/worksheets/sheet1.xml" "$out/$target-corpus/$book-sheet1.xml"
    done
  fi
  if [ "$target" = fuzz_xlsx_styles ]; then
    # Styles parts of real packages, written by Excel, LibreOffice and openpyxl (the corpus
    # keeps none of them as parts).
    for book in calamine/issues calamine/date_1904 calamine/hyperlinks xlrd/sample; do
      /usr/bin/python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read("xl/styles.xml"))' \
        "$repo/tests/corpus/$book.xlsx" >"$out/$target-corpus/${book#*/}-styles.xml"
    done
  fi
  (cd "$out" && "./$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -print_final_stats=1 "$target-corpus" 2>"$target.log") || { tail -40 "$out/$target.log"; exit 1; }
  grep -E 'stat::number_of_executed_units' "$out/$target.log" | sed "s/^/$target: /"
done
