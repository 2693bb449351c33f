function T: Boolean; begin s := 'ƒ\ƒ}'; { ƒ} } end;
