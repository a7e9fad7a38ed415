meta:
  id: circuit_v6
  title: Circuit file, format 6
  file-extension: cir
  endian: le
  imports:
    - circuit_records
    - circuit_trailers
doc: |
  Format 6: framed like format 7 (header, entries, trailer behind the last
  entry), with the 6584-byte V6CompoRec and a 68-byte trailer that ends after
  SheetKind. An open carries each record into the current TCompoRec.
seq:
  - id: version
    -orig-id: Version
    type: s4
    valid: 6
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
  - id: trailer
    type: circuit_trailers::trailer(6)
    size-eos: true
    doc: The trailer, behind the last entry.
types:
  entry:
    doc: One component entry.
    seq:
      - id: record
        type: circuit_records::compo_rec(6)
        size: 6584
        doc: The record, V6CompoRec.
      - id: area
        size: area_length
        doc: |
          The component's area data. An open reads as many bytes as the
          component's module reports with AreaCompo, and none when it reports
          no area; the stored size plays no part. Kaitai cannot ask the
          module: the description takes the length a writer stored,
          StoredAreaSize when StoredAreaData is not null.
      - id: side_data
        type: 'circuit_records::side_block_data(record.side_table[_index].type_id, record.side_table[_index].size, _index < 19 ? record.side_table[_index + 1].size : 0)'
        if: record.side_table[0].size != 0
        repeat: until
        repeat-until: _.ends_list
        doc: The data of the used side blocks, in table order.
    instances:
      area_length:
        value: 'record.stored_area_data != 0 ? record.stored_area_size : 0'
        doc: Length of the area data as the writer stored it (an open asks the module instead).
