function [shown, stack, last] = psychtoolbox_drift(varargin)
%PSYCHTOOLBOX_DRIFT  A drifting spiral grating, drawn by Kestravel and shown with Psychtoolbox.
%   PSYCHTOOLBOX_DRIFT() shows a logarithmic spiral drifting at 1 Hz, centred on a screen of its
%   background, for 5 seconds or until a key is pressed. Kestravel draws linear values (single,
%   0 to 1) with KESTRAVEL_FRAMES; Psychtoolbox shows them on a floating-point framebuffer where
%   the graphics card has one (PsychImaging 'FloatingPoint32BitIfPossible', 'NormalizedHighres-
%   ColorRange'), pixel for pixel (no scaling, no filtering), and the display's gamma is applied
%   once, by Psychtoolbox ('DisplayColorCorrection', 'SimpleGamma'), never by Kestravel too.
%   Frames are flipped against Screen('GetFlipInterval'): one cycle of phase takes 1 / HZ
%   seconds, each image held for a whole number of refreshes. The textures are closed at the end.
%
%   [SHOWN, STACK, LAST] = PSYCHTOOLBOX_DRIFT('name', value, ...) returns the image last shown as
%   read back from the window with Screen('GetImage') (H x W, values 0 to 1, before the gamma),
%   the frames (H x W x N single), and the index of the frame last shown. Options:
%     'hz'               the drift's temporal frequency, cycles of phase per second (default 1)
%     'count'            images in one cycle (default: one per refresh at HZ)
%     'gamma'            the display's gamma, corrected by Psychtoolbox (default 1: none; for a
%                        measured table use PsychColorCorrection's 'LookupTable' instead)
%     'seconds'          how long the drift runs (default 5; 0: each image once, no keyboard)
%     'window'           [left top right bottom] of a window, [] for the whole screen (default)
%     'skip_sync_tests'  true skips Psychtoolbox's timing tests (a virtual display; default false)
%   Any other pairs are KESTRAVEL_SPIRAL's. Where they leave them out: 'size', 512, 'n', 5,
%   'aperture', [250 12], and 'p', 80 unless a tightness ('k', 'phi', 'p', 'sf') or a 'type'
%   is given.
%
%   Needs Psychtoolbox (Debian: octave-psychtoolbox-3) and the kestravel functions on the path.
options = struct('hz', 1, 'count', [], 'gamma', 1, 'seconds', 5, 'window', [], ...
                 'skip_sync_tests', false);
stimulus = {};
for i = 1:2:numel(varargin)
  name = lower(varargin{i});
  if isfield(options, name)
    options.(name) = varargin{i + 1};
  else
    stimulus(end + 1:end + 2) = {name, varargin{i + 1}};
  end
end
stimulus = with_defaults(stimulus);
described = kestravel_describe(stimulus{:});
background = described.background;

if options.skip_sync_tests
  Screen('Preference', 'SkipSyncTests', 2);
end
Screen('Preference', 'VisualDebugLevel', 1);
PsychImaging('PrepareConfiguration');
PsychImaging('AddTask', 'General', 'FloatingPoint32BitIfPossible');
PsychImaging('AddTask', 'General', 'NormalizedHighresColorRange');
if options.gamma ~= 1
  PsychImaging('AddTask', 'FinalFormatting', 'DisplayColorCorrection', 'SimpleGamma');
end
window = [];
textures = [];
try
  [window, rect] = PsychImaging('OpenWindow', max(Screen('Screens')), background, options.window);
  if options.gamma ~= 1
    PsychColorCorrection('SetEncodingGamma', window, 1 / options.gamma);
  end
  interval = Screen('GetFlipInterval', window);
  count = options.count;
  if isempty(count)
    count = max(2, round(1 / (options.hz * interval)));
  end
  % Each image for a whole number of refreshes, so that a cycle takes 1 / hz as nearly as the
  % refresh allows.
  refreshes = max(1, round(1 / (options.hz * count * interval)));
  stack = kestravel_frames(count, 360 / count, stimulus{:}, 'class', 'single');
  [height, width, ~] = size(stack);
  % Whole pixels, so that each value lands on one pixel.
  left = floor((rect(3) - rect(1) - width) / 2);
  top = floor((rect(4) - rect(2) - height) / 2);
  place = [left, top, left + width, top + height];
  textures = zeros(1, count);
  for f = 1:count
    % Screen takes doubles; a 32-bit float texture holds each single exactly.
    textures(f) = Screen('MakeTexture', window, double(stack(:, :, f)), [], [], 2);
  end
  vbl = Screen('Flip', window);
  start = vbl;
  f = 0;
  while true
    f = mod(f, count) + 1;
    Screen('DrawTexture', window, textures(f), [], place, 0, 0);
    % dontclear = 1: the frame just shown stays in the buffer, to be read back below.
    vbl = Screen('Flip', window, vbl + (refreshes - 0.5) * interval, 1);
    if options.seconds == 0
      if f == count, break; end
    elseif vbl - start > options.seconds || KbCheck()
      break;
    end
  end
  last = f;
  % The float drawing buffer (the system's back buffer holds 8 bits).
  shown = Screen('GetImage', window, place, 'drawBuffer', 1, 1);
  Screen('Close', textures);
  sca;
catch err
  if ~isempty(window)
    sca;
  end
  rethrow(err);
end
end

% The stimulus pairs with the example's defaults for what they leave out: a default never
% collides with the user's own parameters (a 'p' with their 'sf', say).
function stimulus = with_defaults(stimulus)
given = stimulus(1:2:end);
defaults = {'size', 512, 'n', 5, 'aperture', [250 12]};
if ~any(ismember(given, {'k', 'phi', 'p', 'sf', 'type'}))
  defaults(end + 1:end + 2) = {'p', 80};
end
for i = 1:2:numel(defaults)
  if ~any(strcmp(given, defaults{i}))
    stimulus(end + 1:end + 2) = defaults(i:i + 1);
  end
end
end
