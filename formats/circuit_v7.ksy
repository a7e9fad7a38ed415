meta:
  id: circuit_v7
  title: Circuit file, format 7
  file-extension: cir
  endian: le
  imports:
    - circuit_records
    - circuit_trailers
doc: |
  Format 7, the current format, which every save writes: a header, one entry
  per component (the record as it lies in the host's memory, its area data,
  its side-block data) and the 76-byte trailer.
seq:
  - id: version
    -orig-id: Version
    type: s4
    valid: 7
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
    doc: The N component entries, in document order.
  - id: trailer
    type: circuit_trailers::trailer(7)
    size-eos: true
    doc: The trailer, behind the last entry.
types:
  entry:
    doc: One component entry.
    seq:
      - id: record
        type: circuit_records::compo_rec(7)
        size: 6680
        doc: The record, TCompoRec byte for byte, its pointers as they were when saved.
      - id: area
        size: area_length
        doc: |
          The component's area data (what AreaData pointed to). An open reads
          as many bytes as the component's module reports with AreaCompo, and
          none when it reports no area: Kaitai cannot ask the module. The
          description takes the length that a save writes, which is AreaSize
          when the stored AreaData is not null; a file whose stored fields
          disagree with its modules parses wrong from here on.
      - id: side_data
        type: 'circuit_records::side_block_data(record.side_blocks[_index].type_id, record.side_blocks[_index].size, _index < 19 ? record.side_blocks[_index + 1].size : 0)'
        if: record.side_blocks[0].size != 0
        repeat: until
        repeat-until: _.ends_list
        doc: The data of the used side blocks, in table order.
    instances:
      area_length:
        value: 'record.area_data != 0 ? record.area_size : 0'
        doc: Length of the area data as a save wrote it (an open asks the module instead).
