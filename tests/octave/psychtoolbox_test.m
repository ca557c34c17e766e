% examples/psychtoolbox_drift.m under Xvfb: it shows every frame of a short drift in a window,
% and the frame last shown, read back from the window with Screen('GetImage'), is that frame of
% the array, value for value (linear values on a floating-point framebuffer). The user's 'sf'
% takes the place of the example's default tightness. Run by ctest under xvfb-run; exits 1 on
% any failure.
[shown, stack, last] = psychtoolbox_drift('count', 12, 'seconds', 0, 'window', [0 0 320 240], ...
                                          'skip_sync_tests', true, 'size', [160 120], ...
                                          'aperture', [70 6], 'sf', '0.05@30');
failures = 0;
checks = {
  isequal(size(stack), [120 160 12]) && isa(stack, 'single'), 'the drift is 120 x 160 x 12 single'
  last == 12, 'the last frame shown is frame 12'
  ~isequal(stack(:, :, 12), stack(:, :, 11)), 'frames differ (a stale frame cannot pass)'
  isequal(size(shown), [120 160]), 'the read-back is 120 x 160'
  isequal(single(shown), stack(:, :, last)), 'the window shows the frame value for value'
};
for i = 1:rows(checks)
  if ~checks{i, 1}
    printf('failed: %s\n', checks{i, 2});
    failures += 1;
  end
end
if ~isequal(single(shown), stack(:, :, last))
  printf('%d of %d pixels differ, by up to %g\n', nnz(single(shown) ~= stack(:, :, last)), ...
         numel(shown), max(abs(single(shown(:)) - stack(:, :, last)(:))));
end
if failures
  exit(1);
end
printf('Psychtoolbox showed frame %d of the drift exactly\n', last);
