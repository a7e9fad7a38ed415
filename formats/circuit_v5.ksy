meta:
  id: circuit_v5
  title: Circuit file, format 5
  file-extension: cir
  endian: le
  imports:
    - circuit_records
    - circuit_trailers
doc: |
  Format 5: the header and entries of format 6 with the 6248-byte V4CompoRec
  (counted single-byte texts), area data as long as the length stored in the
  record, and the 43-byte trailer at the end of the file.
seq:
  - id: version
    -orig-id: Version
    type: s4
    valid: 5
    doc: The format version.
  - id: doc_mode
    -orig-id: DocMode
    type: s2
    doc: Document word; a plain open takes it, a merge keeps the document's own.
  - id: count
    -orig-id: Count
    type: u2
    doc: N, the number of component entries.
  - id: entries
    type: entry
    repeat: expr
    repeat-expr: count
    doc: The N component entries.
instances:
  trailer:
    pos: _io.size - 43
    size: 43
    type: circuit_trailers::old_trailer(5)
    doc: The trailer, the last 43 bytes of the file; what lies between the last entry and it is not read.
types:
  entry:
    doc: One component entry.
    seq:
      - id: record
        type: circuit_records::old_compo_rec(5)
        size: 6248
        doc: The record, V4CompoRec.
      - id: area
        size: area_length
        doc: |
          The component's area data: L bytes, L being the record's
          StoredAreaSize, but only when the component's module reports an area
          with AreaCompo; without one the side-block data follow the record
          directly, whatever L says. Kaitai cannot ask the module: the
          description takes L bytes, as a writer that stored no area stored 0.
      - id: side_data
        type: 'circuit_records::side_block_data(record.side_table[_index].type_id, record.side_table[_index].size, _index < 19 ? record.side_table[_index + 1].size : 0)'
        if: record.side_table[0].size != 0
        repeat: until
        repeat-until: _.ends_list
        doc: The data of the used side blocks, in table order.
    instances:
      area_length:
        value: record.stored_area_size
        doc: Length of the area data when the module reports an area (an open asks the module whether there is one).
