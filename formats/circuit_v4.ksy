meta:
  id: circuit_v4
  title: Circuit file, format 4
  file-extension: cir
  endian: le
  imports:
    - circuit_records
    - circuit_trailers
doc: |
  Format 4: a header without DocMode, one entry per component (the 6248-byte
  V4CompoRec and its side-block data), the area section with the area data of
  all components, and the 43-byte trailer at the end of the file.
seq:
  - id: version
    -orig-id: Version
    type: s4
    valid: 4
    doc: The format version.
  - id: count
    -orig-id: Count
    type: u2
    doc: N, the number of component entries.
  - id: entries
    type: entry
    repeat: expr
    repeat-expr: count
    doc: The N component entries.
  - id: area_section
    type: circuit_records::area_section
    doc: The area data of the components; bytes behind the section are not read.
instances:
  trailer:
    pos: _io.size - 43
    size: 43
    type: circuit_trailers::old_trailer(4)
    doc: The trailer, the last 43 bytes of the file.
  opened_doc_mode:
    value: 1
    doc: This format stores no DocMode; a plain open sets 1.
types:
  entry:
    doc: One component entry; its area data stand in the area section.
    seq:
      - id: record
        type: circuit_records::old_compo_rec(4)
        size: 6248
        doc: The record, V4CompoRec.
      - id: side_data
        type: 'circuit_records::side_block_data(record.side_table[_index].type_id, record.side_table[_index].size, _index < 19 ? record.side_table[_index + 1].size : 0)'
        if: record.side_table[0].size != 0
        repeat: until
        repeat-until: _.ends_list
        doc: The data of the used side blocks, in table order.
