meta:
  id: circuit_v2
  title: Circuit file, format 2
  file-extension: cir
  endian: le
doc: |
  Format 2, the oldest: no component records, but a fixed table of 250 short
  component entries, a fixed table of 500 equation entries, the embedded part
  files of the entries in table order, the document's dates and a trailer of
  96 bytes that no open takes. An open extracts the part files into a private
  folder, builds a current record from each entry and its part file, lets the
  entry's module complete it, and rebuilds the connections from the pins.
seq:
  - id: version
    -orig-id: Version
    type: s4
    valid: 2
    doc: The format version.
  - id: compo_count
    -orig-id: CompoCount
    type: u2
    doc: N, the number of used component entries (entries 1..N); an open refuses more than 250.
  - id: compo_table
    type: v2_compo_entry
    repeat: expr
    repeat-expr: 250
    doc: The component table; entry i (counted from 1) is element i - 1.
  - id: equation_count
    -orig-id: EquationCount
    type: u2
    doc: M, the number of used equation entries (entries 1..M); an open refuses more than 500.
  - id: equation_table
    type: v2_equation_entry
    repeat: expr
    repeat-expr: 500
    doc: The equation table; entry j (counted from 1) is element j - 1.
  - id: part_files
    type: part_file_slot(compo_table[_index])
    repeat: expr
    repeat-expr: compo_count
    doc: |
      The embedded part files of component entries 1..N in table order; an
      entry whose Letter is 77 has none, and its slot is empty.
  - id: equation_files
    type: equation_file_slot(equation_table[_index])
    repeat: expr
    repeat-expr: equation_count
    doc: The embedded files of equation entries 1..M whose Letter is not 77; no open uses their content.
  - id: create_date
    -orig-id: CreateDate
    size: 8
    doc: The document's CreateDate, carried unchanged (a merge does not read it).
  - id: save_date
    -orig-id: SaveDate
    type: f8
    doc: The document's SaveDate, an OLE Automation date (a merge does not read it).
  - id: trailer
    size: 96
    doc: A trailer that no open reads.
instances:
  opened_doc_mode:
    value: 1
    doc: A plain open sets DocMode 1.
  opened_sheet_width:
    value: 3745
    doc: A plain open sets SheetWidth and SheetHeight to 3745.
  opened_sheet_kind:
    value: 2
    doc: A plain open sets SheetKind 2; TrackMode, DistanceMode, Title, TrailerInt1 and TrailerInt2 become 0.
types:
  v2_pin:
    -orig-id: V2Pin
    doc: One pin of a component entry (6 bytes).
    seq:
      - id: peer_kind
        -orig-id: PeerKind
        type: u1
        doc: Kind of the connected component; 0 = not connected.
      - id: peer_serial
        -orig-id: PeerSerial
        type: u1
        doc: Serial of the connected component.
      - id: peer_pin
        -orig-id: PeerPin
        type: u1
        doc: The pin number on the connected component.
      - id: unused3
        -orig-id: Unused3
        type: u1
        doc: Not read.
      - id: mark
        -orig-id: Mark
        type: s2
        doc: Read on pin 0 only; 9998 marks a reversed component (Angle 180).

  v2_compo_entry:
    -orig-id: V2CompoEntry
    doc: One entry of the component table (80 bytes).
    seq:
      - id: kind
        -orig-id: Kind
        type: u1
        doc: Component kind 1..13; it decides the component type and what the part file holds.
      - id: letter
        -orig-id: Letter
        type: u1
        doc: First character of the part file's name; 77 ("M") = the entry has no embedded part file.
      - id: unused2
        -orig-id: Unused2
        size: 2
        doc: Not read.
      - id: variant
        -orig-id: Variant
        type: s4
        doc: |
          Kinds 1, 2, 3: its low 16 bits are the sub-type; kinds 4, 5, 11, 12:
          the part's 0-based index in its database; kind 9: nonzero = negate.
      - id: entry_x
        -orig-id: EntryX
        type: s4
        doc: X position (snapped to the grid when the host's grid snaps).
      - id: entry_y
        -orig-id: EntryY
        type: s4
        doc: Y position.
      - id: serial
        -orig-id: Serial
        type: u1
        doc: Number in the part file's name; (Kind, Serial) names the component for connections.
      - id: pin_count
        -orig-id: PinCount
        type: u1
        doc: Number of pins, at most 8.
      - id: pins
        -orig-id: Pins
        type: v2_pin
        repeat: expr
        repeat-expr: 8
        doc: The pins; pin k at 18 + 6k.
      - id: unused66
        -orig-id: Unused66
        size: 2
        doc: Not read.
      - id: equation_index
        -orig-id: EquationIndex
        type: s4
        doc: Kind 6 only, 1-based index into the equation table.
      - id: pin_off
        -orig-id: PinOff
        type: u1
        repeat: expr
        repeat-expr: 8
        doc: Per pin, nonzero = the pin gets no link slot.
    instances:
      has_part_file:
        value: letter != 77
        doc: The entry has an embedded part file.

  v2_equation_entry:
    -orig-id: V2EquationEntry
    doc: One entry of the equation table (64 bytes).
    seq:
      - id: unused0
        -orig-id: Unused0
        type: u1
        doc: Not read.
      - id: letter
        -orig-id: Letter
        type: u1
        doc: 77 ("M") = no embedded file.
      - id: unused2
        -orig-id: Unused2
        size: 12
        doc: Not read.
      - id: negate
        -orig-id: Negate
        type: u1
        doc: Nonzero = negate (used by the curve sources of kind 6).
      - id: unused15
        -orig-id: Unused15
        type: u1
        doc: Not read.
      - id: serial
        -orig-id: Serial
        type: u1
        doc: Number in the equation file's name.
      - id: unused17
        -orig-id: Unused17
        size: 47
        doc: Not read.

  part_file_slot:
    doc: |
      The embedded part file of one component entry: a length and that many
      bytes, present only when the entry's Letter is not 77. An open writes it
      under the name of Letter, Serial and ".cpt" (82 and 7 give R7.cpt); two
      entries with the same name share one file, and the later one's bytes are
      what both read: the description shows each entry's own bytes.
    params:
      - id: entry
        type: v2_compo_entry
        doc: The component entry whose file this is.
    seq:
      - id: length
        type: s4
        if: entry.letter != 77
        doc: L, the length of the file; an open refuses a negative one.
      - id: contents
        type: part_file(entry.kind)
        size: length
        if: entry.letter != 77
        doc: The part file.

  equation_file_slot:
    doc: |
      The embedded file of one equation entry, present only when its Letter
      is not 77: an open writes it under the name of Letter, Serial and ".equ"
      and deletes it again at once; no open reads its content.
    params:
      - id: entry
        type: v2_equation_entry
        doc: The equation entry whose file this is.
    seq:
      - id: length
        type: s4
        if: entry.letter != 77
        doc: L, the length of the file; an open refuses a negative one.
      - id: contents
        size: length
        if: entry.letter != 77
        doc: The file's bytes.

  part_file:
    doc: |
      A part file; its kind's translation reads a record from its start. A
      file shorter than that record is read as far as it goes and the rest
      taken as zero, which Kaitai cannot express: the record is then absent
      here. Kind 10 opens no part file.
    params:
      - id: kind
        type: u1
        doc: The entry's Kind.
    seq:
      - id: part
        type:
          switch-on: kind
          cases:
            1: kind1_part
            2: kind2_part
            3: kind3_part
            4: unused_part
            5: unused_part
            6: curve_part
            7: curve_part
            8: kind8_part
            9: kind9_part
            11: unused_part
            12: unused_part
            13: unused_part
        if: record_size > 0 and _io.size >= record_size
        doc: The record that the kind reads.
      - id: rest
        size-eos: true
        doc: What the file holds behind the record (or all of it when the record is absent); not read.
    instances:
      record_size:
        value: |
          kind == 1 or kind == 2 ? 48 :
          kind == 3 ? 32 :
          kind == 6 or kind == 7 ? 2728 :
          kind == 8 ? 16 :
          kind == 9 ? 8 :
          kind == 4 or kind == 5 or kind == 11 or kind == 12 or kind == 13 ? 4 : 0
        doc: Bytes that the kind reads from the start of its part file (0 for a kind that reads none).

  kind1_part:
    -orig-id: Kind1Part
    doc: The part file of kind 1 (48 bytes); the fields are named by type and offset, as the translation uses them.
    seq:
      - {id: real0, -orig-id: Real0, type: f4, doc: f32 at +0.}
      - {id: real4, -orig-id: Real4, type: f4, doc: f32 at +4.}
      - {id: int8, -orig-id: Int8, type: s4, doc: i32 at +8.}
      - {id: int12, -orig-id: Int12, type: s4, doc: i32 at +12.}
      - {id: unused16, size: 4, doc: Not read.}
      - {id: int20, -orig-id: Int20, type: s4, doc: i32 at +20.}
      - {id: real24, -orig-id: Real24, type: f4, doc: f32 at +24.}
      - {id: real28, -orig-id: Real28, type: f4, doc: f32 at +28.}
      - {id: real32, -orig-id: Real32, type: f4, doc: f32 at +32.}
      - {id: real36, -orig-id: Real36, type: f4, doc: f32 at +36.}
      - {id: byte40, -orig-id: Byte40, type: u1, doc: Byte at +40.}
      - {id: unused41, size: 7, doc: Not read.}

  kind2_part:
    -orig-id: Kind2Part
    doc: The part file of kind 2 (48 bytes).
    seq:
      - {id: real0, -orig-id: Real0, type: f4, doc: f32 at +0.}
      - {id: unused4, size: 4, doc: Not read.}
      - {id: int8, -orig-id: Int8, type: s4, doc: i32 at +8.}
      - {id: int12, -orig-id: Int12, type: s4, doc: i32 at +12.}
      - {id: int16, -orig-id: Int16, type: s4, doc: i32 at +16.}
      - {id: int20, -orig-id: Int20, type: s4, doc: i32 at +20.}
      - {id: real24, -orig-id: Real24, type: f4, doc: f32 at +24.}
      - {id: int28, -orig-id: Int28, type: s4, doc: i32 at +28.}
      - {id: real32, -orig-id: Real32, type: f4, doc: f32 at +32.}
      - {id: real36, -orig-id: Real36, type: f4, doc: f32 at +36.}
      - {id: real40, -orig-id: Real40, type: f4, doc: f32 at +40.}
      - {id: real44, -orig-id: Real44, type: f4, doc: f32 at +44.}

  kind3_part:
    -orig-id: Kind3Part
    doc: The part file of kind 3 (32 bytes).
    seq:
      - {id: real0, -orig-id: Real0, type: f4, doc: f32 at +0.}
      - {id: unused4, size: 8, doc: Not read.}
      - {id: int12, -orig-id: Int12, type: s4, doc: i32 at +12.}
      - {id: unused16, size: 4, doc: Not read.}
      - {id: int20, -orig-id: Int20, type: s4, doc: i32 at +20.}
      - {id: unused24, size: 5, doc: Not read.}
      - {id: byte29, -orig-id: Byte29, type: u1, doc: 'Byte at +29; sub-type 1 with 0 here marks the component reversed.'}
      - {id: unused30, size: 2, doc: Not read.}

  kind8_part:
    -orig-id: Kind8Part
    doc: The part file of kind 8 (16 bytes).
    seq:
      - {id: real0, -orig-id: Real0, type: f8, doc: 'f64 at +0; above 1 gives the text "true".'}
      - {id: real8, -orig-id: Real8, type: f8, doc: f64 at +8.}

  kind9_part:
    -orig-id: Kind9Part
    doc: The part file of kind 9 (8 bytes).
    seq:
      - {id: real0, -orig-id: Real0, type: f8, doc: f64 at +0.}

  unused_part:
    -orig-id: UnusedPart
    doc: Kinds 4, 5, 11, 12 and 13 read the first 4 bytes of their part file and use nothing of them.
    seq:
      - {id: unused0, size: 4, doc: Read and not used.}

  curve_part:
    -orig-id: CurvePart
    doc: |
      The part file of a curve source, kinds 6 and 7 (2728 bytes): a formula
      of up to 27 segments or a table of 270 values, which an open samples
      into the 2976-byte area data of the new component (TCurveBlock).
    seq:
      - id: value_count
        -orig-id: ValueCount
        type: s4
        doc: Number of Values used by the formula, 10 per segment.
      - id: aux
        -orig-id: Aux
        type: s4
        doc: Copied into the curve block.
      - id: values
        -orig-id: Values
        type: f8
        repeat: expr
        repeat-expr: 270
        doc: Formula mode, 10 coefficients per segment (c8 start, c9 end time); table mode, the 270 table values.
      - id: codes
        -orig-id: Codes
        type: s4
        repeat: expr
        repeat-expr: 139
        doc: Codes 3s, 3s+1, 3s+2 are the function codes of segment s; 133 Sign, 136 StepIndex, 138 Mode.
      - id: unused2724
        -orig-id: Unused2724
        size: 4
        doc: Not read.
    instances:
      sign:
        value: codes[133]
        doc: Sign; kind 6 in mode 2 reads it as the 1-based number of the entry it refers to.
      step_index:
        value: codes[136]
        doc: StepIndex, 0..17, the time step of the sampling.
      mode:
        value: codes[138]
        doc: Mode, 0 formula, 1 table, 2 (kind 6) a reference component without a curve.
