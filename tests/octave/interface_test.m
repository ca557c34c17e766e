% The Octave interface on its own: the error table (identifier and message of each refused
% call), the forms of values the pairs take, every table parameter taken by name, and the help.
% Run by ctest with the interface's directory on the path; exits 1 on any failure.
1;

function failures = check_errors()
  img8 = uint8(zeros(4));
  % A file in a directory that does not exist: the core's message, with its reason.
  missing = fullfile(tempname(), 'x.png');
  % An unknown name is answered with the names the call takes: the table's, in its order.
  table = kestravel_parameters();
  names = {table(strcmp({table.group}, 'stimulus')).name};
  takes = strjoin(strcat("'", names, "'"), ', ');
  % The call, its identifier, its message.
  cases = {
    @() kestravel_spiral('k', 0), 'kestravel:badValue', ...
      "kestravel_spiral: 'k' must not be 0"
    @() kestravel_spiral('aperture', [100 -1]), 'kestravel:badValue', ...
      "kestravel_spiral: 'aperture' edge must be at least 0"
    @() kestravel_spiral('aperture', [-5 2]), 'kestravel:badValue', ...
      "kestravel_spiral: 'aperture' radius must be at least 0"
    @() kestravel_spiral('size', 0), 'kestravel:badValue', ...
      "kestravel_spiral: 'size' must be between 1 and 65535"
    @() kestravel_spiral('size', [10 20 30]), 'kestravel:badValue', ...
      "kestravel_spiral: 'size' must be W or [W H], not 3 numbers"
    @() kestravel_spiral('center', 5), 'kestravel:badValue', ...
      "kestravel_spiral: 'center' must be [X Y], not 1 number"
    @() kestravel_spiral('size', 2.5), 'kestravel:badValue', ...
      "kestravel_spiral: 'size' must be a whole number, not 2.5"
    @() kestravel_spiral('n', 1e12), 'kestravel:badValue', ...
      "kestravel_spiral: 'n' '1000000000000' is out of range"
    @() kestravel_spiral('a', NaN), 'kestravel:badValue', ...
      "kestravel_spiral: 'a' must be finite, not NaN"
    @() kestravel_spiral('k', 0.1, 'phi', 30), 'kestravel:conflict', ...
      "kestravel_spiral: 'k' and 'phi' cannot be used together"
    @() kestravel_spiral('type', 'archimedes', 'k', 0.1), 'kestravel:conflict', ...
      "kestravel_spiral: 'k' cannot be used with 'type', 'archimedes'"
    @() kestravel_spiral('type', 'spiral'), 'kestravel:badValue', ...
      "kestravel_spiral: 'type' must be log or archimedes, not 'spiral'"
    @() kestravel_spiral('mean', 0.9), 'kestravel:badValue', ...
      "kestravel_spiral: 'mean' 0.9 with 'contrast' 1 gives values up to 1.8, outside [0, 1]; use 'clip', true to clip them"
    @() kestravel_spiral('size', 10, 'p', 100), 'kestravel:badValue', ...
      "kestravel_spiral: 'p' must be greater than 0 and not 100"
    @() kestravel_spiral('bogus', 1), 'kestravel:unknownParameter', ...
      ["kestravel_spiral: 'bogus' is no parameter of kestravel_spiral; it takes " takes ", 'class', 'mask'"]
    @() kestravel_describe('count', 2), 'kestravel:unknownParameter', ...
      ["kestravel_describe: 'count' is no parameter of kestravel_describe; it takes " takes ", 'radius'"]
    @() kestravel_spiral('k'), 'kestravel:badCall', ...
      "kestravel_spiral: name-value pairs come in twos: the last name has no value"
    @() kestravel_spiral(3, 4), 'kestravel:badType', ...
      "kestravel_spiral: argument 1 must be a parameter name (char), not a double"
    @() kestravel_spiral('k', 'x'), 'kestravel:badType', ...
      "kestravel_spiral: 'k' must be a number, not a char"
    @() kestravel_spiral('aperture', {1}), 'kestravel:badType', ...
      "kestravel_spiral: 'aperture' must be R or [R EDGE], not a cell"
    @() kestravel_spiral('k', 1i), 'kestravel:badType', ...
      "kestravel_spiral: 'k' must be a number, not a complex double"
    @() kestravel_spiral('clip', 2), 'kestravel:badValue', ...
      "kestravel_spiral: 'clip' must be true or false (1 or 0), not 2"
    @() kestravel_spiral('type', 3), 'kestravel:badType', ...
      "kestravel_spiral: 'type' must be a char row vector, not a double"
    @() kestravel_spiral('class', 'int8'), 'kestravel:badValue', ...
      "kestravel_spiral: 'class' must be 'uint8', 'uint16', 'single' or 'double', not 'int8'"
    @() kestravel_spiral('class', 8), 'kestravel:badType', ...
      "kestravel_spiral: 'class' must be 'uint8', 'uint16', 'single' or 'double', not a double"
    @() kestravel_frames(0, 1), 'kestravel:badValue', ...
      "kestravel_frames: 'count' must be between 1 and 100000, not 0"
    @() kestravel_frames(2), 'kestravel:badCall', ...
      "kestravel_frames: takes the frame count and the phase step first: kestravel_frames(COUNT, PHASE_STEP, 'name', value, ...)"
    @() kestravel_frames(2, Inf), 'kestravel:badValue', ...
      "kestravel_frames: 'phase_step' must be finite, not Inf"
    @() kestravel_frames(3, 1e308, 'phase', 1e308, 'size', 4), 'kestravel:unreachable', ...
      "kestravel_frames: 'phase_step' makes the phase of the last frame beyond the range of a double"
    @() kestravel_frames(3, 0, 'size', 4, 'wedge_step', 10), 'kestravel:missingParameter', ...
      "kestravel_frames: 'wedge_step' needs 'wedge'"
    @() kestravel_frames(3, 1e308), 'kestravel:unreachable', ...
      "kestravel_frames: 'phase_step' makes the phase of the last frame beyond the range of a double"
    @() kestravel_frames(100000, 1, 'size', 2000, 'class', 'uint8'), 'kestravel:outOfMemory', ...
      "kestravel_frames: the array would take 400000000000 bytes, more than the 17179869184 kestravel draws in one call; draw fewer or smaller frames"
    @() kestravel_spiral('size', 65535), 'kestravel:outOfMemory', ...
      "kestravel_spiral: the array would take 34358689800 bytes, more than the 17179869184 kestravel draws in one call; draw fewer or smaller frames"
    @() kestravel_spiral('ppd', 30, 'aperture', '8deg,0.5'), 'kestravel:badValue', ...
      "kestravel_spiral: 'aperture' takes one unit, once at the end (8,0.5deg), not '8deg,0.5'"
    @() kestravel_describe('radius', -1), 'kestravel:badValue', ...
      "kestravel_describe: 'radius' must be greater than 0"
    @() kestravel_save('x.png', zeros(4)), 'kestravel:badType', ...
      "kestravel_save: IMG must be uint8, uint16 or single, not double: draw it with 'class', 'uint8', 'uint16' or 'single'"
    @() kestravel_save('x.tif', img8), 'kestravel:badValue', ...
      "kestravel_save: the output FILE must end in .png, .bmp, .npy or .pgm"
    @() kestravel_save('x.bmp', uint16(img8)), 'kestravel:badValue', ...
      "kestravel_save: a .bmp file holds 8-bit values only; IMG is uint16"
    @() kestravel_save('x.npy', img8), 'kestravel:badValue', ...
      "kestravel_save: a .npy file holds float32 values only; IMG is uint8"
    @() kestravel_save('x.png', img8, 'size', 5), 'kestravel:badValue', ...
      "kestravel_save: the pairs draw 5 x 5 x 1, IMG is 4 x 4 x 1"
    @() kestravel_save('x.png', img8, 'size', 4, 'class', 'uint16'), 'kestravel:badValue', ...
      "kestravel_save: the pairs draw uint16 values, IMG is uint8"
    @() kestravel_save('x.png', img8, 'size', 4, 'supersample', 1), 'kestravel:conflict', ...
      "kestravel_save: the array is not the picture these parameters draw: 16 pixels differ"
    @() kestravel_save('x.png', img8, 'bits', 16), 'kestravel:badValue', ...
      "kestravel_save: 'bits', 16 needs a uint16 image, IMG is uint8"
    @() kestravel_save('x.npy', single(img8), 'bits', 8), 'kestravel:conflict', ...
      "kestravel_save: 'bits' cannot be used with a .npy file: it holds float32 values"
    @() kestravel_save('x.png', uint8(zeros(4, 4, 2))), 'kestravel:conflict', ...
      "kestravel_save: with 'count', the output name needs a run of # for the frame number (drift_###.png), or a .npy file"
    @() kestravel_save('x.npy', single(zeros(4, 4, 2)), 'size', 4), 'kestravel:missingParameter', ...
      "kestravel_save: 'count' needs 'phase_step'"
    @() kestravel_save(missing, img8), 'kestravel:writeFailed', ...
      ["kestravel_save: ファイル " missing " を作成できません: no such directory"]
    @() kestravel_save('x.png'), 'kestravel:badCall', ...
      "kestravel_save: takes the file and the image first: kestravel_save(FILE, IMG, 'name', value, ...)"
  };
  failures = 0;
  for i = 1:rows(cases)
    [call, identifier, message] = cases{i, :};
    try
      call();
      printf('error case %d (%s): no error\n', i, func2str(call));
      failures += 1;
    catch err
      if ~strcmp(err.identifier, identifier) || ~strcmp(err.message, message)
        printf('error case %d (%s):\n  got      %s: %s\n  expected %s: %s\n', i, ...
               func2str(call), err.identifier, err.message, identifier, message);
        failures += 1;
      end
    end
  end
  printf('%d error cases\n', rows(cases));
end

% Forms of a value the pairs take: each draws what its plain form draws.
function failures = check_forms()
  base = {'size', [12 9], 'n', 2, 'k', 0.2, 'supersample', 1, 'class', 'uint16'};
  plain = kestravel_spiral(base{:});
  forms = {
    {'SIZE', [12 9]}                         % names in any case
    {'Fade_Centre', true}
    {'fade-centre', true}                    % the key, as the renderer spells it
    {'n', int32(2)}                          % any numeric class
    {'size', uint16([12 9]), 'k', single(0.2)}
    {'clip', false}                          % logical or 0/1
    {'clip', 0}
    {'aperture', []}                         % [] leaves the default
    {'k', 0.5, 'k', 0.2}                     % the last pair counts
  };
  failures = 0;
  for i = 1:numel(forms)
    got = kestravel_spiral(base{:}, forms{i}{:});
    if ~isequal(got, plain)
      printf('form %d (%s) draws another image\n', i, forms{i}{1});
      failures += 1;
    end
  end
  printf('%d forms\n', numel(forms));
end

% Every parameter of the core's table that the pairs take is a name of kestravel_spiral and
% kestravel_describe, and is listed in their help: the table is the one list.
function failures = check_table()
  failures = 0;
  table = kestravel_parameters();
  stimulus = table(strcmp({table.group}, 'stimulus'));
  spiral_help = help('kestravel_spiral');
  for p = stimulus'
    value = [];
    switch p.kind
      case {'switch', 'flag'}
        value = any(strcmp(p.default, {'true', 'on'}));
      case {'choice', 'file', 'text'}
        if ~isempty(p.default)
          value = p.default;
        end
      otherwise
        if ~isempty(p.default) && ~isnan(str2double(p.default))
          value = str2double(p.default);
        end
    end
    try
      kestravel_describe(p.name, value);
    catch err
      printf('parameter %s (default "%s"): %s\n', p.name, p.default, err.message);
      failures += 1;
    end
    if isempty(strfind(spiral_help, sprintf("'%s'", p.name)))
      printf('parameter %s is not in help kestravel_spiral\n', p.name);
      failures += 1;
    end
  end
  printf('%d table parameters\n', numel(stimulus));
  if numel(stimulus) < 19
    printf('the table lists only %d stimulus parameters\n', numel(stimulus));
    failures += 1;
  end
end

% Shapes and classes: H x W (rows first), H x W x N for frames; the struct of describe.
function failures = check_shapes()
  failures = 0;
  img = kestravel_spiral('size', [7 5], 'supersample', 1);
  stack = kestravel_frames(3, 10, 'size', [7 5], 'supersample', 1, 'class', 'single');
  one = kestravel_frames(1, 10, 'size', [7 5], 'supersample', 1, 'class', 'single');
  turned = kestravel_frames(3, 0, 'size', [9 7], 'supersample', 1, 'wedge', [30 90 5], ...
                           'wedge_step', 100, 'class', 'single');
  info = kestravel_describe('type', 'archimedes', 'radius', 10);
  % The mask: with contrast 0, mean 0.5 and background 0 the picture is half of it.
  windows = {'size', [9 7], 'aperture', [4 2], 'wedge', [45 180 20]};
  [half, mask] = kestravel_spiral(windows{:}, 'contrast', 0, 'background', 0, 'class', 'single', ...
                                  'mask', true);
  checks = {
    isa(mask, 'single') && isequal(size(mask), [7 9]) && isequal(mask, 2 * half), ...
      'mask is the window weight, H x W single'
    isequal(size(img), [5 7]) && isa(img, 'double'), 'spiral is H x W double'
    isequal(size(stack), [5 7 3]) && isa(stack, 'single'), 'frames are H x W x N'
    isequal(one, stack(:, :, 1)), 'frame 1 is the stimulus at its phase'
    isequal(single(kestravel_spiral('size', [7 5], 'supersample', 1, 'phase', 20, ...
                                    'class', 'single')), stack(:, :, 3)), 'frame 3 has phase + 2 steps'
    isequal(kestravel_spiral('size', [9 7], 'supersample', 1, 'wedge', [230 90 5], ...
                             'class', 'single'), turned(:, :, 3)), 'frame 3 has its wedge turned twice'
    ~isequal(turned(:, :, 1), turned(:, :, 2)), 'the wedge turns from frame to frame'
    strcmp(info.phase, 'archimedean') && isempty(info.k) && isfield(info, 'local_frequency'), ...
      'describe of the Archimedean type'
    isequal(info.centre, [512 512]), 'describe centre'
  };
  for i = 1:rows(checks)
    if ~checks{i, 1}
      printf('shape check failed: %s\n', checks{i, 2});
      failures += 1;
    end
  end
end

% A stack saved under a name with a run of #: one numbered file per frame, its values read back,
% and the record beside the name.
function failures = check_numbered_frames()
  failures = 0;
  folder = tempname();
  mkdir(folder);
  stack = kestravel_frames(3, 10, 'size', [16 12], 'class', 'uint8');
  s = kestravel_save(fullfile(folder, 'd_##.png'), stack, 'size', [16 12], 'phase_step', 10);
  files = sort({dir(folder).name});
  expected = {'.', '..', 'd_##.png.json', 'd_00.png', 'd_01.png', 'd_02.png'};
  if ~isequal(files, expected) || numel(s) ~= 3
    printf('numbered frames: wrote %s\n', strjoin(files, ' '));
    failures += 1;
  elseif ~isequal(imread(fullfile(folder, 'd_01.png')), stack(:, :, 2)) || ...
         ~strcmp(s(2).file, fullfile(folder, 'd_01.png'))
    printf('numbered frames: d_01.png is not frame 2\n');
    failures += 1;
  end
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end

% Pictures that are only background draw, with a warning per reason in the pairs' names.
function failures = check_warnings()
  failures = 0;
  cases = {
    @() kestravel_spiral('size', 8, 'aperture', 0), ...
      {"kestravel_spiral: 'aperture' radius is 0: the picture is only the background"}
    @() kestravel_frames(2, 1, 'size', 8, 'aperture', 3, 'inner', 3), ...
      {"kestravel_frames: 'inner' radius is at or beyond 'aperture' radius: the picture is only the background"}
    @() kestravel_frames(2, 0, 'size', 64, 'center', [-20 32], 'wedge', [0 10], 'wedge_step', 180), ...
      {"kestravel_frames: frame 2: no pixel's window weight exceeds 1/2^17: the picture is only the background"}
    @() kestravel_frames(2, 0, 'size', 64, 'center', [-20 32], 'wedge', [180 10], 'wedge_step', 180), ...
      {"kestravel_frames: frame 1: no pixel's window weight exceeds 1/2^17: the picture is only the background"}
    @() kestravel_describe('aperture', [0 2]), ...
      {"kestravel_describe: 'aperture' radius is 0: the picture is only the background"}
    @() kestravel_save(fullfile(tempdir(), 'kestravel_warned.png'), uint8(128 * ones(8)), 'size', 8, 'aperture', 0), ...
      {"kestravel_save: 'aperture' radius is 0: the picture is only the background"}
    @() kestravel_spiral('size', 8, 'aperture', 3), ...
      {"kestravel_spiral: no pixel's window weight exceeds 1/2^17: the picture is only the background"}
    @() kestravel_spiral('size', 8, 'aperture', 6), {}
  };
  state = warning('query', 'kestravel:backgroundOnly');
  unwind_protect
    % As errors, so that each warning is seen with its identifier and the call's output is not.
    warning('error', 'kestravel:backgroundOnly');
    for i = 1:rows(cases)
      [call, expected] = cases{i, :};
      seen = {};
      try
        call();
      catch err
        seen = {err.message};
        if ~strcmp(err.identifier, 'kestravel:backgroundOnly')
          printf('warning case %d: identifier %s\n', i, err.identifier);
          failures += 1;
        end
      end
      if ~isequal(seen, expected)
        printf('warning case %d (%s):\n  got      %s\n  expected %s\n', i, func2str(call), ...
               strjoin(seen, ' | '), strjoin(expected, ' | '));
        failures += 1;
      end
    end
    % As warnings, the call gives its picture: the background (0.5) everywhere.
    warning(state.state, 'kestravel:backgroundOnly');
    lastwarn('');
    img = kestravel_spiral('size', 4, 'aperture', 0, 'class', 'double');
    [~, id] = lastwarn();
    if ~strcmp(id, 'kestravel:backgroundOnly') || ~isequal(img, 0.5 * ones(4))
      printf('warning: the call as a warning gave %s and %s\n', id, mat2str(img));
      failures += 1;
    end
  unwind_protect_cleanup
    warning(state.state, 'kestravel:backgroundOnly');
    delete(fullfile(tempdir(), 'kestravel_warned.png'));
  end_unwind_protect
  printf('%d warning cases\n', rows(cases));
end

% kestravel_write draws and writes a calibrated display's files: a luminance in cd/m2 on a gamma
% law, pseudo-grey, a table file with dithering, and a table's fault named by its line.
function failures = check_write()
  failures = 0;
  folder = tempname();
  mkdir(folder);
  % On L(d) = 100 d / 255 cd/m2, 40 cd/m2 is level 102 exactly.
  kestravel_write(fullfile(folder, 'u.png'), 'size', [8 6], 'contrast', 0, ...
                  'mean', '40cdm2', 'gamma', [1 0 100]);
  uniform = imread(fullfile(folder, 'u.png'));
  record = jsondecode(fileread(fullfile(folder, 'u.png.json')));
  fid = fopen(fullfile(folder, 'display.txt'), 'w');
  fprintf(fid, '%.17g\n', 0.5 + 99.5 * ((0:255) / 255) .^ 2.2);
  fclose(fid);
  s = kestravel_write(fullfile(folder, 'p.png'), 'size', [16 12], 'p', 70, ...
                      'contrast', 0.01, 'lut', fullfile(folder, 'display.txt'), ...
                      'dither', 'noise,3', 'pseudogray', true);
  rgb = imread(fullfile(folder, 'p.png'));
  spread = max(rgb, [], 3) - min(rgb, [], 3);
  dithered = jsondecode(fileread(fullfile(folder, 'p.png.json')));
  bad = fullfile(folder, 'bad.txt');
  fid = fopen(bad, 'w');
  fprintf(fid, '0\n2\n1\n');
  fclose(fid);
  refused = '';
  try
    kestravel_write(fullfile(folder, 'x.png'), 'lut', bad);
  catch err
    refused = [err.identifier ' ' err.message];
  end
  checks = {
    isequal(uniform, repmat(uint8(102), 6, 8)), 'a mean of 40cdm2 is level 102'
    strcmp(record.params.mean, '40cdm2') && record.frames.mean_luminance == 40, ...
      'the record of a mean in cdm2'
    isequal(size(rgb), [12 16 3]) && all(spread(:) <= 1), 'pseudo-grey within one level'
    strcmp(dithered.params.dither, 'noise,3') && dithered.params.pseudogray && ...
      numel(s) == 1 && strcmp(s.file, fullfile(folder, 'p.png')), 'the record of pseudo-grey'
    ~isempty(strfind(refused, 'kestravel:')) && ~isempty(strfind(refused, "'lut'")) && ...
      ~isempty(strfind(refused, 'line 3')) && ~exist(fullfile(folder, 'x.png'), 'file'), ...
      'an unfit table refused by its line'
    ~isempty(strfind(help('kestravel_write'), "'pseudogray'")), 'the file pairs in the help'
  };
  for i = 1:rows(checks)
    if ~checks{i, 1}
      printf('write check failed: %s\n', checks{i, 2});
      failures += 1;
    end
  end
  if ~isempty(refused) && isempty(strfind(refused, 'line 3'))
    printf('  refusal: %s\n', refused);
  end
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end

% Below the up-front cap, memory the system will not give: each call in a child Octave under
% `ulimit -v` (1.5 GB of address space) fails with kestravel:outOfMemory and the bytes needed.
function failures = check_memory_limit()
  octave = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
  folder = fileparts(which('kestravel_spiral'));
  cases = {
    "kestravel_spiral('size', [40000 40000], 'class', 'uint8')", ...
      "kestravel_spiral: out of memory: drawing the array needs 3200000000 bytes"
    "kestravel_frames(3, 1, 'size', [20000 20000], 'class', 'uint8')", ...
      "kestravel_frames: out of memory: drawing the array needs 1600000000 bytes"
    "[a, m] = kestravel_spiral('size', [15000 15000], 'class', 'uint8', 'mask', true)", ...
      "kestravel_spiral: out of memory: drawing the mask needs 1800000000 bytes"
  };
  failures = 0;
  for i = 1:rows(cases)
    [call, message] = cases{i, :};
    code = sprintf("try, %s; disp('drawn'); catch e, printf('%%s|%%s\\n', e.identifier, e.message); end", call);
    [status, out] = system(sprintf('ulimit -v 1500000; %s --no-init-file --no-history --quiet --path %s --eval "%s"', ...
                                   octave, folder, code));
    expected = ['kestravel:outOfMemory|' message];
    if status ~= 0 || isempty(strfind(out, expected))
      printf('memory case %d (%s):\n  got      %s\n  expected %s\n', i, call, strtrim(out), expected);
      failures += 1;
    end
  end
end

failures = check_errors() + check_forms() + check_table() + check_shapes() + ...
           check_numbered_frames() + check_warnings() + check_write() + check_memory_limit();
if failures
  printf('%d failures\n', failures);
  exit(1);
end
printf('all passed\n');
