# The core library's sources, relative to this folder: the program's build and the fuzzers'
# instrumented build both make the core from this one list.
set(ORVEL2_CORE_SOURCES
  model/byte_fields.cpp
  model/channel_table.cpp
  model/text_forms.cpp
  decode/byte_source.cpp
  decode/duplicate_table.cpp
  decode/kiss_deframer.cpp
  decode/live_reception.cpp
  decode/number_reader.cpp
  decode/telemetry_decoder.cpp
  export/csv_export.cpp
  export/jsonl_export.cpp
  export/output_file.cpp
  export/output_names.cpp
  export/recording_file.cpp
  export/sids_form.cpp
  export/sids_queue.cpp
  export/text_report.cpp
)
list(TRANSFORM ORVEL2_CORE_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
