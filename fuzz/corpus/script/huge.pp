function T: Boolean; var s: String; begin s := 'x'; while True do s := s + s; end;
