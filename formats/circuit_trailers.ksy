meta:
  id: circuit_trailers
  title: Document trailers of circuit formats 3 to 7
  endian: le
  imports:
    - circuit_records
doc: |
  The trailer that closes a circuit file: the document's settings, dates,
  title and sheet. Formats 6 and 7 store it behind the last component entry
  (68 and 76 bytes), formats 3 to 5 as the last 43 bytes of the file.

  The instances named opened_* give the value that a plain open puts into the
  circuit document (TCircuitDoc): the stored one, or the default or constant
  that the format implies. A merge reads no trailer.
types:
  trailer:
    -orig-id: Trailer
    doc: |
      The trailer of formats 6 and 7, parsed from the rest of the file behind
      the last entry (give it `size-eos: true`). A reader takes the head
      (TrackMode to Title) whole or not at all, and each group behind it
      (SheetWidth and SheetHeight; SheetKind; TrailerInt1 and TrailerInt2)
      whole or with its defaults: once the file ends inside one part, the
      parts behind it take their defaults too. Bytes behind the trailer are
      not read.
    params:
      - id: version
        type: u1
        doc: The format, 7 or 6 (format 6 ends after SheetKind).
    seq:
      - id: track_mode
        -orig-id: TrackMode
        type: u1
        if: has_head
        doc: Setting byte; each save replaces it with the setting "Pistes".
      - id: distance_mode
        -orig-id: DistanceMode
        type: u1
        if: has_head
        doc: Setting byte; each save replaces it with the setting "Distance".
      - id: create_date
        -orig-id: CreateDate
        size: 8
        if: has_head
        doc: A value of the host kept beside SaveDate, carried unchanged.
      - id: save_date
        -orig-id: SaveDate
        type: f8
        if: has_head
        doc: Date of the last save, an OLE Automation date (days since 30 December 1899).
      - id: title
        -orig-id: Title
        type: circuit_records::wide_text
        size: 44
        if: has_head
        doc: |
          The document's title, 22 UTF-16 units. An open closes a title that
          fills all 22 units after 21 of them.
      - id: sheet_width
        -orig-id: SheetWidth
        type: u2
        if: has_sheet
        doc: Width of the drawing sheet, in the units of PosX.
      - id: sheet_height
        -orig-id: SheetHeight
        type: u2
        if: has_sheet
        doc: Height of the drawing sheet, in the units of PosY.
      - id: sheet_kind
        -orig-id: SheetKind
        type: s2
        if: has_sheet_kind
        doc: Document word of the sheet.
      - id: trailer_int1
        -orig-id: TrailerInt1
        type: s4
        if: has_ints
        doc: Document value (format 7 only).
      - id: trailer_int2
        -orig-id: TrailerInt2
        type: s4
        if: has_ints
        doc: Document value (format 7 only).
    instances:
      has_head:
        value: _io.size >= 62
        doc: The file holds the head whole; else a plain open keeps the document's values.
      has_sheet:
        value: _io.size >= 66
        doc: The file holds SheetWidth and SheetHeight whole.
      has_sheet_kind:
        value: _io.size >= 68
        doc: The file holds SheetKind whole.
      has_ints:
        value: version == 7 and _io.size >= 76
        doc: The file holds TrailerInt1 and TrailerInt2 (format 7).
      opened_sheet_width:
        value: 'has_sheet ? sheet_width : 3745'
        doc: SheetWidth after a plain open; 3745 when the group is missing.
      opened_sheet_height:
        value: 'has_sheet ? sheet_height : 3745'
        doc: SheetHeight after a plain open; 3745 when the group is missing.
      opened_sheet_kind:
        value: 'has_sheet_kind ? sheet_kind : 2'
        doc: SheetKind after a plain open; 2 when it is missing.
      opened_trailer_int1:
        value: 'has_ints ? trailer_int1 : 0'
        doc: TrailerInt1 after a plain open; 0 when missing and always in format 6.
      opened_trailer_int2:
        value: 'has_ints ? trailer_int2 : 0'
        doc: TrailerInt2 after a plain open; 0 when missing and always in format 6.

  old_trailer:
    -orig-id: OldTrailer
    doc: |
      The trailer of formats 3 to 5: always the last 43 bytes of the file,
      whatever lies between the last entry (or the area section) and them.
      An open of a file shorter than 43 bytes fails.
    params:
      - id: version
        type: u1
        doc: The format, 5, 4 or 3.
    seq:
      - id: track_mode
        -orig-id: TrackMode
        type: u1
        doc: Setting byte; formats 3 and 4 store it, but an open sets 0.
      - id: distance_mode
        -orig-id: DistanceMode
        type: u1
        doc: Setting byte; formats 3 and 4 store it, but an open sets 0.
      - id: create_date
        -orig-id: CreateDate
        size: 8
        doc: A value of the host kept beside SaveDate, carried unchanged.
      - id: save_date
        -orig-id: SaveDate
        type: f8
        doc: Date of the last save, an OLE Automation date.
      - id: title
        -orig-id: Title
        type: circuit_records::counted_string(20)
        doc: The document's title, a counted string of capacity 20.
      - id: sheet_width
        -orig-id: SheetWidth
        type: u2
        doc: Width of the drawing sheet.
      - id: sheet_height
        -orig-id: SheetHeight
        type: u2
        doc: Height of the drawing sheet.
    instances:
      opened_track_mode:
        value: 'version == 5 ? track_mode : 0'
        doc: TrackMode after a plain open (formats 3 and 4 set 0).
      opened_distance_mode:
        value: 'version == 5 ? distance_mode : 0'
        doc: DistanceMode after a plain open (formats 3 and 4 set 0).
      opened_sheet_kind:
        value: 2
        doc: These formats store no SheetKind; an open sets 2.
      opened_trailer_int1:
        value: 0
        doc: These formats store no TrailerInt1; an open sets 0.
      opened_trailer_int2:
        value: 0
        doc: These formats store no TrailerInt2; an open sets 0.
